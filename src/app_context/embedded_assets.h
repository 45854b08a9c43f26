#pragma once

#include "app_context/asset_table.h"

namespace halvane::app_context {

// The table generated from the frontend folder when the program is built (target
// halvane_embedded_assets).
AssetTable make_embedded_asset_table();

}  // namespace halvane::app_context
