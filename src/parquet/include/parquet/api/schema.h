// Schema nodes and descriptors.
#pragma once

#include "parquet/schema.h"
