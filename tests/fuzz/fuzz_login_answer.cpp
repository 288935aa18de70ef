// The web service's answer: only the exact success text, anywhere, means logged in.
#include "fuzz_check.h"

#include "account/login_check.h"

#include <algorithm>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray body = fuzzBytes(data, size);
    const std::string_view text(kLoginSuccessText);
    const std::string_view whole(body.constData(), size_t(body.size()));
    FUZZ_CHECK(isLoginSuccess(body) == (whole.find(text) != std::string_view::npos));

    // The success text placed anywhere in the body counts.
    const qsizetype at = size ? data[0] % (body.size() + 1) : 0;
    QByteArray withText = body;
    withText.insert(at, kLoginSuccessText);
    FUZZ_CHECK(isLoginSuccess(withText));
    return 0;
}
