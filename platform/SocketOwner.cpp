// Socket owners from NETLINK_SOCK_DIAG (exact look-up by both ends) or /proc/net/tcp{,6}.
// Reading the tables costs time in proportion to every socket of the machine, TIME_WAIT ones
// included (about 18 ms with 11,000 of them), so they are only the fallback for kernels without
// the diagnostics module.
#include "platform/SocketOwner.hpp"

#include <array>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

#include <arpa/inet.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/FileDescriptor.hpp"

namespace Quolen::Platform {

namespace {

// TCP states whose socket belongs to no process yet or any more (include/net/tcp_states.h).
constexpr unsigned stateSynReceived = 3;
constexpr unsigned stateTimeWait = 6;
constexpr unsigned stateNewSynReceived = 12;

bool hasOwner(unsigned state)
{
    return state != stateSynReceived && state != stateTimeWait && state != stateNewSynReceived;
}

// An address in IPv6 form (IPv4 as ::ffff:a.b.c.d), so both families compare alike.
using Address = std::array<unsigned char, 16>;

std::optional<Address> parseAddress(const std::string& text)
{
    Address address{};
    in_addr v4{};
    if (::inet_pton(AF_INET, text.c_str(), &v4) == 1) {
        address[10] = address[11] = 0xFF;
        std::memcpy(address.data() + 12, &v4, 4);
        return address;
    }
    in6_addr v6{};
    if (::inet_pton(AF_INET6, text.c_str(), &v6) == 1) {
        std::memcpy(address.data(), &v6, 16);
        return address;
    }
    return std::nullopt;
}

bool isV4Mapped(const Address& address)
{
    static const unsigned char prefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
    return std::memcmp(address.data(), prefix, 12) == 0;
}

enum class Lookup { Found, NotFound, Unavailable };

// One exact SOCK_DIAG_BY_FAMILY request. The kernel answers at once with the socket or an error.
Lookup askKernel(int family, const Address& own, unsigned short ownPort, const Address& peer, unsigned short peerPort,
                 unsigned& owner)
{
    const FileDescriptor link(::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG));
    if (link.get() < 0) {
        return Lookup::Unavailable;
    }
    struct {
        nlmsghdr header;
        inet_diag_req_v2 request;
    } message{};
    message.header.nlmsg_len = sizeof message;
    message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    message.header.nlmsg_flags = NLM_F_REQUEST;
    message.request.sdiag_family = static_cast<std::uint8_t>(family);
    message.request.sdiag_protocol = IPPROTO_TCP;
    message.request.idiag_states = ~0U;
    message.request.id.idiag_sport = htons(ownPort);
    message.request.id.idiag_dport = htons(peerPort);
    const std::size_t offset = family == AF_INET ? 12 : 0;
    std::memcpy(message.request.id.idiag_src, own.data() + offset, 16 - offset);
    std::memcpy(message.request.id.idiag_dst, peer.data() + offset, 16 - offset);
    message.request.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
    message.request.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
    if (::send(link.get(), &message, sizeof message, 0) != static_cast<ssize_t>(sizeof message)) {
        return Lookup::Unavailable;
    }
    alignas(nlmsghdr) char reply[8192];
    const ssize_t received = ::recv(link.get(), reply, sizeof reply, 0);
    const auto* header = reinterpret_cast<const nlmsghdr*>(reply);
    if (received < static_cast<ssize_t>(sizeof(nlmsghdr)) || !NLMSG_OK(header, static_cast<unsigned>(received))) {
        return Lookup::Unavailable;
    }
    if (header->nlmsg_type == SOCK_DIAG_BY_FAMILY && header->nlmsg_len >= NLMSG_LENGTH(sizeof(inet_diag_msg))) {
        const auto* socket = static_cast<const inet_diag_msg*>(NLMSG_DATA(header));
        if (!hasOwner(socket->idiag_state)) {
            return Lookup::NotFound;
        }
        owner = socket->idiag_uid;
        return Lookup::Found;
    }
    // An error reply: no such socket, or no diagnostics module for TCP; the tables tell which.
    return Lookup::Unavailable;
}

// "0100007F:1F90": the address as the kernel's 32-bit words in this machine's byte order, then
// the port in hexadecimal.
bool parseTableEnd(const std::string& text, Address& address, unsigned short& port)
{
    const auto colon = text.find(':');
    if (colon == std::string::npos || (colon != 8 && colon != 32)) {
        return false;
    }
    address = Address{};
    const std::size_t words = colon / 8;
    unsigned char raw[16];
    try {
        for (std::size_t i = 0; i < words; ++i) {
            const auto word = static_cast<std::uint32_t>(std::stoul(text.substr(i * 8, 8), nullptr, 16));
            std::memcpy(raw + i * 4, &word, 4);
        }
        port = static_cast<unsigned short>(std::stoul(text.substr(colon + 1), nullptr, 16));
    } catch (const std::exception&) {
        return false;
    }
    if (words == 1) {
        address[10] = address[11] = 0xFF;
        std::memcpy(address.data() + 12, raw, 4);
    } else {
        std::memcpy(address.data(), raw, 16);
    }
    return true;
}

std::optional<unsigned> searchTable(const std::string& path, const Address& own, unsigned short ownPort,
                                    const Address& peer, unsigned short peerPort)
{
    std::ifstream table(path);
    std::string line;
    std::getline(table, line); // the column titles
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state, queues, timer, retransmits;
        unsigned uid = 0;
        if (!(fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid)) {
            continue;
        }
        Address localAddress{}, remoteAddress{};
        unsigned short localPort = 0, remotePort = 0;
        if (!parseTableEnd(local, localAddress, localPort) || !parseTableEnd(remote, remoteAddress, remotePort)) {
            continue;
        }
        if (localAddress == own && localPort == ownPort && remoteAddress == peer && remotePort == peerPort
            && hasOwner(static_cast<unsigned>(std::stoul(state, nullptr, 16)))) {
            return uid;
        }
    }
    return std::nullopt;
}

} // namespace

std::optional<unsigned> tcpSocketOwnerFromTables(const TcpEnd& ownEnd, const TcpEnd& peerEnd,
                                                 const std::string& procNetRoot)
{
    const auto own = parseAddress(ownEnd.address);
    const auto peer = parseAddress(peerEnd.address);
    if (!own || !peer) {
        return std::nullopt;
    }
    for (const char* table : {"/tcp", "/tcp6"}) {
        if (auto owner = searchTable(procNetRoot + table, *own, ownEnd.port, *peer, peerEnd.port)) {
            return owner;
        }
    }
    return std::nullopt;
}

std::optional<unsigned> tcpSocketOwner(const TcpEnd& ownEnd, const TcpEnd& peerEnd)
{
    const auto own = parseAddress(ownEnd.address);
    const auto peer = parseAddress(peerEnd.address);
    if (!own || !peer) {
        return std::nullopt;
    }
    // An IPv4 connection is in the IPv4 table, or in the IPv6 one when its socket is dual-stack.
    std::vector<int> families;
    if (isV4Mapped(*own) && isV4Mapped(*peer)) {
        families.push_back(AF_INET);
    }
    families.push_back(AF_INET6);
    bool answered = true;
    for (const int family : families) {
        unsigned owner = 0;
        switch (askKernel(family, *own, ownEnd.port, *peer, peerEnd.port, owner)) {
        case Lookup::Found:
            return owner;
        case Lookup::NotFound:
            break;
        case Lookup::Unavailable:
            answered = false;
            break;
        }
    }
    return answered ? std::nullopt : tcpSocketOwnerFromTables(ownEnd, peerEnd, "/proc/net");
}

unsigned currentUserId()
{
    return static_cast<unsigned>(::geteuid());
}

} // namespace Quolen::Platform
