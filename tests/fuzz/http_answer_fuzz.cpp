// Feeds arbitrary header lines to the answer-head reader, then asks the range decisions about
// the head: nothing may crash, a number read is never out of order, a validator taken is one
// that may go into a request, and a part is appended only where it fits.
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
  THttpAnswerHead head;
  for (std::size_t start = 0; start < bytes.size();) {
    const std::size_t end = bytes.find('\n', start);
    const std::size_t next = end == std::string_view::npos ? bytes.size() : end + 1;
    ReadAnswerHeaderLine(head, bytes.substr(start, next - start));
    start = next;
  }
  if (head.RangeStart >= 0) {
    Require(head.RangeStart <= head.RangeLast);
    Require(head.RangeTotal < 0 || head.RangeLast < head.RangeTotal);
  }
  Require(head.Length >= -1);

  const std::string& validator = head.ETag.empty() ? head.LastModified : head.ETag;
  if (IsHttpValidator(validator)) {
    Require(validator.size() <= kMaxValidatorBytes);
    Require(validator.find_first_of("\r\n") == std::string::npos);
  }
  for (const std::int64_t have : {std::int64_t{0}, head.RangeStart, std::int64_t{30600}}) {
    for (const TPartialValidator& kept :
         {TPartialValidator{validator, head.RangeTotal}, TPartialValidator{"\"A\"", 61200}}) {
      const TRangeCheck check = CheckRangeAnswer(head, have, kept);
      Require(check.Append == check.Reason.empty());
      if (!check.Append) continue;
      Require(head.Malformed.empty() && head.RangeStart == have);
      Require(kept.Length < 0 || head.RangeTotal == kept.Length);
      Require(validator.empty() || validator == kept.Validator);
    }
  }
  return 0;
}
