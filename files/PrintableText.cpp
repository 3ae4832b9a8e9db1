/*
 * Copies a name byte by byte, replacing control bytes with visible escapes; a backslash already in
 * the name is not escaped, so the result cannot be turned back with certainty.
 */
#include "files/PrintableText.h"

#include <cstdio>

std::string printableName(const std::string& name)
{
    std::string out;
    out.reserve(name.size());
    for (const char c : name) {
        const unsigned char byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte != 0x7f) {
            out += c;
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else {
            // Room for the backslash, 'x', two hex digits and the terminating zero.
            char escape[5];
            std::snprintf(escape, sizeof escape, "\\x%02x", byte);
            out += escape;
        }
    }
    return out;
}
