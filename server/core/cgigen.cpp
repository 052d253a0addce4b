#include "server/core/cgigen.h"

#include "common/stringcmp.h"

#include "server/core/dwebserv.h"
#include "server/core/ewebserver.h"
#include "server/core/htmlpars.h"

#include <cstring>

namespace {

constexpr size_t kCgiPrefix = 8; // "cgi-bin/"

} // namespace

int CGIGenerator(HttpRequestCtx *ctx, const char *parameters) {
    if (ctx == nullptr) return 1;
    // The template is named by its last segment alone, so a name that climbs
    // above the HMI folder would get a page inside it: the plain 404 instead,
    // before any form pair is written.
    if (HMI_urlPathClimbs(ctx->fileName)) {
        ctx->status = 404;
        return 1;
    }
    ctx->noCache = 1;
    // A template answer has no length, and a name without one has no answer
    // the client could wait for: either way the connection ends here.
    ctx->connClose = 1;
    const char *name = ctx->fileName;
    if (std::strlen(name) < kCgiPrefix) return 1;
    if (str_endsWithIgnoreCase(name, ".htm") != nullptr || str_endsWithIgnoreCase(name, ".html") != nullptr)
        cgiSendHtmlFile(ctx, name + kCgiPrefix, parameters);
    return 1;
}
