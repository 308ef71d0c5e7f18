// Feeds arbitrary bytes to the reader of a partial file's validator file: nothing may crash, and
// what it accepts is a validator that may go into a request and that writes back the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "platform/http_answer.h"
#include "updates/download_transfer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  TPartialValidator kept;
  if (!ParsePartialValidator(bytes, kept)) return 0;
  Require(IsHttpValidator(kept.Validator));
  Require(kept.Validator.find_first_of("\r\n") == std::string::npos);
  Require(kept.Length >= -1);
  TPartialValidator again;
  Require(ParsePartialValidator(PartialValidatorText(kept), again));
  Require(again.Validator == kept.Validator && again.Length == kept.Length);
  return 0;
}
