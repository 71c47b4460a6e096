# orvel_add_old_layout_variant(TARGET target [SOURCES ...] [LIBS ...])
# Builds the sources of `target` (or only the SOURCES given) once more, as the
# static library `target`_old_layout, in the pre-2011 std::string/std::list
# layout in which the plug-in's host passes its strings. The variant offers the
# include directories of `target`; LIBS are its own link dependencies and must
# be old-layout variants too, or libraries that pass no such objects.
#
# The layout stays a private setting of the variant: whoever includes its
# headers has to choose the old layout itself, so that it is never switched on
# for code that calls a library built in the new one.
function(orvel_add_old_layout_variant)
  cmake_parse_arguments(V "" "TARGET" "SOURCES;LIBS" ${ARGN})
  if(NOT V_SOURCES)
    get_target_property(V_SOURCES ${V_TARGET} SOURCES)
  endif()
  set(variant ${V_TARGET}_old_layout)
  add_library(${variant} STATIC ${V_SOURCES})
  target_compile_definitions(${variant} PRIVATE _GLIBCXX_USE_CXX11_ABI=0)
  target_include_directories(${variant} PUBLIC
    $<TARGET_PROPERTY:${V_TARGET},INTERFACE_INCLUDE_DIRECTORIES>)
  target_link_libraries(${variant} PUBLIC ${V_LIBS})
  # Old-layout code ends up only inside the plug-in, which exports nothing but
  # its entry points.
  set_target_properties(${variant} PROPERTIES
    CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
endfunction()
