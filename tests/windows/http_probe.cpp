// http_probe.exe URL DEADLINE_MS MAX_BODY: one POST through the program's
// HTTP client (WinHTTP here), for tests on the host that script the loopback
// service's reply and read what the client made of it. Prints
//   error=<message>                      when no response was had, else
//   status=<code>\nlocation=<url>\nbody=<bytes>
#include <chrono>
#include <cstdlib>
#include <string>

#include "http.h"
#include "konsol.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    konsol::writeOut("usage: http_probe URL DEADLINE_MS MAX_BODY\n");
    return 2;
  }
  if (error err = httpInit()) {
    konsol::writeOut("error=" + err.Message + "\n");
    return 0;
  }
  httpRequest req{"POST", argv[1], {{"Content-Type", "text/plain"}, {"X-API-Key", "probe"}}, "probe body"};
  deadline until = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::atol(argv[2]));
  auto [resp, err] = httpRoundTrip(req, until, static_cast<std::size_t>(std::atol(argv[3])));
  if (err) {
    konsol::writeOut("error=" + err.Message + "\n");
    return 0;
  }
  konsol::writeOut("status=" + std::to_string(resp.Status) + "\nlocation=" + resp.Location +
                   "\nbody=" + resp.Body);
  return 0;
}
