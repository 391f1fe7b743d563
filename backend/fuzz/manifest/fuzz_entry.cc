/*
 * Validates arbitrary bytes as a manifest and encodes the result as JSON whether or not they
 * parse, then checks that a manifest which can be written out reads back the same. A mismatch
 * aborts the process, which a fuzzer reports as a crash.
 */
#include "fuzz_entry.h"

#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "httputil/json_text.h"
#include "platform/env.h"
#include "testingclient/validation.h"

namespace zorv::testingclient {

void RunFuzzInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  ValidateAndUnmarshalResult result = ValidateAndUnmarshal(platform::Env::Default(), text, "", "");
  (void)httputil::EncodeJsonText(ValidationResultToJson(result), true);
  auto written = RewrittenManifestText(result);
  if (!written.has_value()) return;
  ValidateAndUnmarshalResult again = ValidateAndUnmarshal(platform::Env::Default(), *written, "", "");
  // Parsability is tested first because the comparison dereferences the manifest.
  if (!again.is_manifest_parsable || ManifestToJson(*again.manifest) != ManifestToJson(*result.manifest)) {
    std::fprintf(stderr, "written manifest does not read back:\n%s\n", written->c_str());
    std::abort();
  }
}

}  // namespace zorv::testingclient
