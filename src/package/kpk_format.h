#pragma once
// KPK game package: a stream of blocks (16-bit id, 32-bit length, payload).
namespace kvl {}
