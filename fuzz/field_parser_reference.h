// The plain field parser that ParseFields must match byte for byte (see the .cpp).
#pragma once

#include "protocol/field_parser.h"

namespace tessaly::reference {

// ParseFields' contract, by the plain algorithm.
int32_t ParseFields(char* text, FieldSpec* table, int32_t count, uint32_t flags);

} // namespace tessaly::reference
