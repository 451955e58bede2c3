// Feeds arbitrary bytes, in pieces, to the HTTP server's request parsing with its bounded request body, as
// a hostile client would send them. Besides the sanitizers' faults it stops on:
//   - a body larger than the limit that applies to it, or one over the smaller limit without a token;
//   - more bytes taken from the budget than it has, or bytes not given back once the request is gone.

#include "platform/rpc/httpbody_p.h"

#include <boost/beast/http.hpp>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace quorva::httpdetail;
namespace http = boost::beast::http;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    constexpr std::size_t anonymous = 64;
    constexpr std::size_t withSession = 512;
    constexpr std::size_t budgetBytes = 4096;
    BodyBudget budget(budgetBytes);
    {
        http::request_parser<LimitedBody> parser;
        parser.header_limit(1024);
        parser.body_limit(withSession);
        LimitedBody::value_type &body = parser.get().body();
        body.budget = &budget;
        body.anonymousLimit = anonymous;
        body.sessionLimit = withSession;
        parser.eager(true);

        // The first byte chooses the size of the pieces, as the network would cut them.
        const std::size_t piece = size ? std::size_t(data[0] % 17) + 1 : 1;
        std::size_t at = size ? 1 : 0;
        boost::system::error_code ec;
        std::string pending;
        while (at < size && !ec && !parser.is_done()) {
            const std::size_t n = std::min(piece, size - at);
            pending.append(reinterpret_cast<const char *>(data + at), n);
            at += n;
            const std::size_t used = parser.put(boost::asio::buffer(pending), ec);
            if (ec == http::error::need_more)
                ec = {};
            pending.erase(0, used);
            if (budget.used() > budgetBytes || body.data.size() > body.reserved)
                std::abort();
        }
        if (body.data.size() > body.limit() || body.data.size() > withSession)
            std::abort();
        if (body.data.size() > anonymous && body.token != SessionToken::Present)
            std::abort();
        if (body.token == SessionToken::Present &&
            sessionTokenOf(body.data.data(), body.data.size()) != SessionToken::Present)
            std::abort();
    }
    if (budget.used() != 0)
        std::abort();
    return 0;
}
