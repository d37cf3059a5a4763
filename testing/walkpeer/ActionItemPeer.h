// Stand-in action items for walks of the dialogue in the host: on a request over a loopback port it
// parks an operator-, task- or voice-load item in the PMS park store, posts its message (1001,
// 1002, 1073) to "V_DIALOG" and records each load status the dialogue sets on the item.
//
// One request a connection, one line each way:
//   operator PK NAME           -> "posted TOKEN"
//   task PK NAME URL SIZE      -> "posted TOKEN"
//   voice FILE SIZE MD5        -> "posted TOKEN"
//   statuses TOKEN             -> "statuses TOKEN S1 S2 ..." (each status as it changed)
// anything else               -> "error TEXT"
#pragma once

#include "DidaruzuDovodoro/SystemInterfaceLayer/Thread.h"

#include <any>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace DidaruzuDovodoro {
class Logger;
class ServiceDirectoryV1;
} // namespace DidaruzuDovodoro

namespace walkpeer {

class ActionItemPeer : public DidaruzuDovodoro::OSIL::Thread {
public:
    ActionItemPeer(std::shared_ptr<DidaruzuDovodoro::Logger> logger,
                   std::weak_ptr<DidaruzuDovodoro::ServiceDirectoryV1> directory);
    ~ActionItemPeer() override;

    // Binds 127.0.0.1 on a free port and logs "Action item peer: listening on 127.0.0.1:PORT"; false
    // when it cannot. Then resume() runs the thread.
    bool listen();
    void stop();

    // The answer line to one request line (without line ends).
    std::string handle(const std::string& request);

protected:
    uint32_t run() override;

private:
    struct Watched {
        std::function<int32_t()> status;
        std::vector<int32_t> seen;
    };

    std::string post(uint16_t type, const std::function<std::any()>& park, std::function<int32_t()> status);
    void recordStatuses();
    void serve(int connection);
    void info(const std::string& text) const;

    std::shared_ptr<DidaruzuDovodoro::Logger> m_logger;
    std::weak_ptr<DidaruzuDovodoro::ServiceDirectoryV1> m_directory;
    int m_listener = -1;
    int m_stopPipe[2] = {-1, -1};
    std::atomic<bool> m_stopping{false};
    uint16_t m_node = 0xFFFF;
    std::mutex m_mutex;
    std::map<int32_t, Watched> m_items;
};

} // namespace walkpeer
