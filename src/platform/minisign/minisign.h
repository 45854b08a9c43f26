#pragma once

#include <string_view>

#include "platform/error.h"

namespace halvane::platform {

// The name of the tool that makes our release signatures, as the failure text names it.
inline constexpr std::string_view kSignatureToolName = "Halvane";

// Checks `payload` against a minisign signature. Both texts are the Base64 encoding of the
// whole file: `signature_text` of the ".sig" file, `pubkey_text` of the ".pub" file. The key is
// read completely before the signature; the key identifiers are compared before any Ed25519
// work. Failure texts:
//   the Base64 decoder's texts                 a text is not valid Base64
//   "The signature <text> could not be decoded, please check ..."   decoded bytes not UTF-8
//   "Invalid encoding in minisign data"        missing line, bad inner Base64, wrong record
//                                              length, no "trusted comment: " prefix
//   "This signature algorithm is not supported by this implementation"
//   "The signature was created with a different key than the one provided"
//   "The signature verification failed"
Status verify_minisign_signature(std::string_view payload, std::string_view signature_text,
                                 std::string_view pubkey_text);

}  // namespace halvane::platform
