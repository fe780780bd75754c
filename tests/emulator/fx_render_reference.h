#pragma once
// The edge-shader renderers in their plain, cell-by-cell form, kept as the
// reference the fast renderers must match byte for byte.
#include <cstdint>

#include "emulator/fx_render.h"

namespace kvl::reference {

void ReferenceLite(const uint8_t* bitmap, const uint8_t* attrs, uint8_t* frame, uint8_t flash,
                   const TKvEdgeShaderParams& params, int firstRow, int endRow);
void ReferenceStandard(const uint8_t* bitmap, const uint8_t* attrs, uint8_t* frame, uint8_t flash,
                       const TKvEdgeShaderParams& params, int firstRow, int endRow);

}  // namespace kvl::reference
