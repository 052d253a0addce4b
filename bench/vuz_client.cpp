// The client of bench/value_cgis.sh: over one keep-alive connection to
// 127.0.0.1:<port>, the median time of one VUZ request of 1,000 read items
// (Temp1 and Temp2 alternating) and of 1,000 readVal requests one after the
// other, each over `runs` runs after one warm-up. Prints both in
// milliseconds and their ratio; exits 1 on a wrong answer.
//
//   vuz_client <port> [runs]
#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

// One count drives the item list, its declared size, the number of single requests and the
// smallest acceptable answer, so both measurements cover the same number of values.
constexpr int kItems = 1000;

[[noreturn]] void fail(const char *what) {
    std::fprintf(stderr, "vuz_client: %s\n", what);
    std::exit(1);
}

// Holds one TCP connection for the whole run. exchange() sends a request and blocks until its full
// answer is in, so requests never overlap and answers need no matching to requests.
class Connection {
  public:
    explicit Connection(int port) {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in at = {};
        at.sin_family = AF_INET;
        at.sin_port = htons(static_cast<uint16_t>(port));
        at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // fail() ends the process, so a constructed Connection has a connected socket and
        // exchange() need not test fd_.
        if (fd_ < 0 || connect(fd_, reinterpret_cast<sockaddr *>(&at), sizeof at) != 0) fail("no connection");
        const int one = 1;
        // Without this, small requests could be held back to be merged with later data, and that
        // wait would count in the measured time.
        setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    }
    ~Connection() { close(fd_); }

    // One request and the body of its answer.
    std::string exchange(const std::string &request) {
        // send() may take only part of a large request, so the loop continues from the first
        // unsent byte. MSG_NOSIGNAL turns a broken connection into an error return, which fail()
        // can report, instead of a SIGPIPE that kills the process silently.
        for (size_t sent = 0; sent < request.size();) {
            const ssize_t n = send(fd_, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) fail("send failed");
            sent += static_cast<size_t>(n);
        }
        for (;;) {
            // The held bytes are tested before recv(), because a call that waited for data already
            // received would block.
            const size_t end = held_.find("\r\n\r\n");
            if (end != std::string::npos) {
                // The match is case-sensitive, and one found behind the header's end belongs to
                // the body, so it does not count. The 16 below is the length of the searched text.
                const size_t at = held_.find("Content-Length: ");
                if (at == std::string::npos || at > end) fail("answer without length");
                const size_t length = std::strtoul(held_.c_str() + at + 16, nullptr, 10);
                // The blank line takes 4 bytes: with end at 80 and a length of 10, the answer is
                // complete at 94 bytes. Until then the loop receives more.
                if (held_.size() >= end + 4 + length) {
                    std::string body = held_.substr(end + 4, length);
                    // Only this answer is removed; bytes behind it stay for the next call.
                    held_.erase(0, end + 4 + length);
                    return body;
                }
            }
            char more[65536];
            const ssize_t n = recv(fd_, more, sizeof more, 0);
            if (n <= 0) fail("connection closed");
            held_.append(more, static_cast<size_t>(n));
        }
    }

  private:
    int fd_ = -1;
    std::string held_;
};

// Takes a copy, because sorting changes the order. The vector must not be empty; for an even count
// this is the upper of the two middle values, for 21 runs the one at index 10.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

template <class Run> double timed(Run run) {
    const auto start = std::chrono::steady_clock::now();
    run();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

int main(int argc, char **argv) {
    if (argc < 2) fail("usage: vuz_client <port> [runs]");
    const int port = std::atoi(argv[1]);
    // Text that is no number counts as 0 and is raised to 1, so the medians have at least one
    // value.
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 21;

    std::string items;
    for (int i = 0; i < kItems; ++i) items += i % 2 == 0 ? "<i><n>Temp1</n></i>" : "<i><n>Temp2</n></i>";
    const std::string body = "<body><version>1.2</version><client>bench</client><client_ver>1</client_ver>"
                             "<file_name>bench</file_name><item_list_size>" +
                             std::to_string(kItems) + "</item_list_size><item_list>" + items +
                             "</item_list></body>";
    const std::string vuz = "POST /cgi-bin/VUZReadValues.exe HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                            "Content-Type: text/xml\r\nContent-Length: " +
                            std::to_string(body.size()) + "\r\n\r\n" + body;
    const std::string readVal = "GET /cgi-bin/readVal.exe?Temp1 HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";

    Connection c(port);
    // The answer is expected to repeat the request and add at least a one-digit value per item,
    // thus 1,000 times 8 = 8,000 bytes more than the request body.
    const size_t values = static_cast<size_t>(kItems) * std::strlen("<v>0</v>");
    std::vector<double> vuzMs;
    std::vector<double> readValMs;
    // Runs from 0 to runs inclusive, one turn more than is counted, because turn 0 is the warm-up.
    // Its answers are checked like the others.
    for (int run = 0; run <= runs; ++run) {
        std::string echoed;
        const double v = timed([&] { echoed = c.exchange(vuz); });
        if (echoed.size() < body.size() + values) fail("short VUZ answer");
        double r = timed([&] {
            for (int i = 0; i < kItems; ++i)
                if (c.exchange(readVal).empty()) fail("empty readVal answer");
        });
        if (run == 0) continue; // warm-up
        vuzMs.push_back(v);
        readValMs.push_back(r);
    }
    const double vuzMedian = median(vuzMs);
    const double readValMedian = median(readValMs);
    // Above 1 means the single request is faster: 100 ms against 4 ms gives 25. A missed target
    // only changes the printed word, not the exit code.
    const double ratio = readValMedian / vuzMedian;
    std::printf("%-32s %12.3f ms (median of %d)\n", "VUZ request of 1,000 items", vuzMedian, runs);
    std::printf("%-32s %12.3f ms (median of %d)\n", "1,000 readVal requests", readValMedian, runs);
    std::printf("%-32s %12.1f (target >= 20) %s\n", "VUZ speed-up", ratio, ratio >= 20 ? "ok" : "MISSED");
    return 0;
}
