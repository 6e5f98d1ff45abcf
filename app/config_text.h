// The text form of the configuration file: objects and arrays one member per line, indented by
// two blanks per level, CR LF line breaks and no line break after the closing brace; "{}" and
// "[]" for empty ones; members in record order. Texts escape only the double quote, the
// backslash, \b \f \n \r \t and the other characters below U+0020 (as \u00xx); everything else,
// non-ASCII included, is written as itself in UTF-8. Floats in the shortest round-trip form of
// the value rules.
#pragma once

#include <string>

#include "core/values.h"

namespace portolan {

// Throws ValueError for a value with no JSON form (a float that is not finite, a text that is
// not UTF-8, binary data).
std::string config_text(const Json& document);

}  // namespace portolan
