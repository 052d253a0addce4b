// The one alarm and trend handler asked in this process, its reply written
// to memory: the head and the body as a client would read them.
#pragma once

#include "server/alarmtrend/alarmingMgr.h"
#include "server/core/dwebserv.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

namespace cgireply {

// What the context's writer was given (the writer has no user data).
inline std::string g_written;

inline int memoryWrite(const char *buffer, int offset, int size) {
    g_written.append(buffer + offset, static_cast<size_t>(size));
    return size;
}

// A request context whose reply goes to memory.
class MemoryReply {
  public:
    MemoryReply() : ctx_(new HttpRequestCtx) {
        g_written.clear();
        std::memset(ctx_.get(), 0, sizeof *ctx_);
        ctx_->bufOut = out_;
        ctx_->bufSizeOut = sizeof out_;
        ctx_->writeBlock = memoryWrite;
    }
    HttpRequestCtx *get() { return ctx_.get(); }
    std::string whole() const { return g_written + std::string(out_, static_cast<size_t>(ctx_->bufCntOut)); }
    std::string body() const {
        const std::string w = whole();
        const size_t end = w.find("\r\n\r\n");
        return end == std::string::npos ? "<no head>" : w.substr(end + 4);
    }
    std::string header(const std::string &name) const {
        const std::string w = whole();
        const size_t at = w.find("\r\n" + name + ": ");
        if (at == std::string::npos) return "";
        const size_t from = at + name.size() + 4;
        return w.substr(from, w.find("\r\n", from) - from);
    }

  private:
    std::unique_ptr<HttpRequestCtx> ctx_;
    char out_[HTTP_BUFFER_SIZE];
};

struct Answer {
    int result;
    std::string body;
};

// One request of this kind (0 alarm, 1 trend, 3 alarm2, 4 trend2); the
// body's length is checked against its head.
inline Answer ask(const std::string &query, int kind) {
    MemoryReply reply;
    const int result = alrTrdCGIGenerator(query.c_str(), kind, reply.get());
    std::string body = reply.whole().empty() ? "" : reply.body();
    if (!body.empty()) {
        EXPECT_EQ(reply.header("Content-Length"), std::to_string(body.size())) << query;
    }
    return Answer{result, body};
}

} // namespace cgireply
