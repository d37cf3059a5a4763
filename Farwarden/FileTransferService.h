// Whole-file transfers beside the JSON-RPC stream: incoming (the tool listens, the peer sends)
// and outgoing (the tool connects and sends; to a server on this machine only when it is this
// user's or root's), each checked with an MD5 digest.
#pragma once
#include "DidaruzuDovodoro/SystemInterfaceLayer/IncomingFile.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/Md5.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/ThreadedMethod.h"
#include "Farwarden/GatedPrinter.h"
#include "Farwarden/PeerIdentity.h"

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

class FileTransferService {
public:
    // The process-wide object, made on first use; null (with lastError set) when it cannot be.
    static FileTransferService* instance();
    // The object when one was made, else null.
    static FileTransferService* existing();
    // Listening sockets are bound to the address the JSON-RPC transport listens on.
    static void setBindAddress(const std::string& address);

    // The port the peer must connect to, or 0. Only a connection from requester (isSamePeer)
    // delivers the data; others that come first are refused and the wait goes on.
    // The bytes go to "<name>.part" beside path, which takes path's place only once
    // confirmIncoming has found the right digest; a wrong one removes it, and a transfer that broke
    // off leaves what arrived in it. path is never written otherwise.
    uint16_t requestIncoming(const std::string& path, int32_t size,
                             const DidaruzuDovodoro::OSIL::Peer& requester);
    int confirmIncoming(const std::string& expectedMd5);
    int confirmData(const std::string& expectedMd5);
    int sendFile(const std::string& path, const std::string& address, uint16_t port);
    std::string lastError() const;

    // Last error of a call made when there is no object yet.
    static std::string noObjectError();

    ~FileTransferService();

private:
    FileTransferService() = default;
    void waitIdleAndClaim();
    void waitIdle();
    void setIdle();
    uint32_t receiveThread();
    uint32_t sendThread();
    void recordTransferError(const std::string& text);
    int confirm(const std::string& expectedMd5, bool incoming);
    // The decision on a received file: put in place or removed by its digest (m_mutex held).
    int settleIncoming(bool digestMatches);
    // A new transfer begins: a received file never confirmed stays as its ".part" (m_mutex held).
    void forgetIncoming();

    mutable std::mutex m_mutex;
    std::condition_variable m_idleChanged;
    bool m_idle = true;
    using TransferThread = DidaruzuDovodoro::OSIL::ThreadedMethod<FileTransferService>;
    std::unique_ptr<TransferThread> m_thread;

    std::string m_incomingPath;
    // The file of the last incoming transfer, open until its confirmation settles it.
    DidaruzuDovodoro::OSIL::IncomingFile m_incoming;
    // Once settled: whether it took its name, and why not (repeated by a later confirmation).
    bool m_incomingSettled = false;
    bool m_incomingPlaced = false;
    std::string m_incomingRefusal;
    int32_t m_expectedSize = 0;
    int32_t m_receivedCount = 0;
    uint32_t m_timeoutMs = 2000;
    std::string m_outgoingPath;
    std::string m_peerAddress;
    uint16_t m_peerPort = 0;
    DidaruzuDovodoro::OSIL::Peer m_requester;
    GatedPrinter m_refusalLog{stderr, "refused"}; // refused data connections
    int m_listenSocket = -1;
    std::string m_transferError;
    std::string m_lastError;
    DidaruzuDovodoro::OSIL::MD5_CTX m_digest{};
    bool m_digestFinished = false;
    unsigned char m_digestBytes[16] = {};
};
