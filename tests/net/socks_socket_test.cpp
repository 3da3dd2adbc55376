// The SOCKS client against a scripted proxy: exact bytes on the wire, and the answers real
// proxies do not give.
#include "net/tcp_socket.h"
#include "net/udp_socket.h"

#include <chrono>
#include <gtest/gtest.h>
#include <memory>

#include "fake_proxy.h"

using namespace kv::net;
using kvnettest::Bytes;
using kvnettest::FakeProxy;
using kvnettest::GrantingProxy;
using kvnettest::ProxySession;
using kvnettest::Socks5Reply;

namespace {

const std::string kLoopback = Bytes({127, 0, 0, 1});

} // namespace

TEST(SocksClient, GreetingWithoutLoginThenConnectToAName) {
  // The count 4 + 1 + 12 + 2 is the connect request that follows the 3-byte greeting: the header
  // 05 01 00 03, the name's length byte, the 12 name bytes and the two port bytes.
  FakeProxy proxy(GrantingProxy(4 + 1 + 12 + 2));
  TTCPBlockSocket sock;
  sock.SocksIP = "127.0.0.1";
  sock.SocksPort = proxy.port_text();
  sock.Connect("ntp.example1", "123");
  EXPECT_EQ(sock.LastError(), 0);
  EXPECT_TRUE(sock.UsingSocks());
  // The bound address and port come from the proxy's granting reply, and LocalAddressText and
  // LocalPort below report those values too.
  EXPECT_EQ(sock.SocksLocalIP(), "127.0.0.1");
  EXPECT_EQ(sock.SocksLocalPort(), "4242");
  // The name went to the proxy unresolved, as address type 03, so the remote side is reported as
  // the name the caller gave.
  EXPECT_EQ(sock.RemoteAddressText(), "ntp.example1");
  EXPECT_EQ(sock.RemotePort(), 123);
  EXPECT_EQ(sock.LocalAddressText(), "127.0.0.1");
  EXPECT_EQ(sock.LocalPort(), 4242);
  sock.CloseNow();
  // The greeting 05 01 00 offers one method, no authentication. The connect request 05 01 00 03 12
  // carries the name and then port 123 high byte first, as 00 7B.
  EXPECT_EQ(proxy.transcripts(1).at(0),
            Bytes({5, 1, 0}) + Bytes({5, 1, 0, 3, 12}) + "ntp.example1" + Bytes({0, 123}));
}

TEST(SocksClient, LoginIsOfferedAndSkippedWhenTheProxyNeedsNone) {
  FakeProxy proxy(GrantingProxy(10));
  TTCPBlockSocket sock;
  sock.SocksIP = "127.0.0.1";
  sock.SocksPort = proxy.port_text();
  sock.SocksUsername = "tuser";
  sock.SocksPassword = "tpass";
  // An IPv4 literal is sent as type 01 with its four bytes, ending with port 80 as 00 50.
  sock.Connect("10.1.2.3", "80");
  EXPECT_EQ(sock.LastError(), 0);
  sock.CloseNow();
  // 05 02 02 00 offers login and none; the proxy picks none, so no password is sent.
  EXPECT_EQ(proxy.transcripts(1).at(0), Bytes({5, 2, 2, 0}) + Bytes({5, 1, 0, 1, 10, 1, 2, 3, 0, 80}));
}

TEST(SocksClient, UserNameAndPasswordLogin) {
  for (const bool accepted : {true, false}) {
    // The script reads the 4-byte greeting, picks method 02 and reads the 13-byte login: version
    // 1, length 5, "tuser", length 5, "tpass". It then answers status 0 (accept) or 1 (reject).
    FakeProxy proxy([accepted](ProxySession &s) {
      s.Read(4);
      s.Write(Bytes({5, 2}));
      s.Read(1 + 1 + 5 + 1 + 5);
      s.Write(Bytes({1, accepted ? 0 : 1}));
      if (accepted) {
        s.Read(10);
        s.Write(Socks5Reply(kLoopback, 1));
      }
      s.WaitForClose();
    });
    TTCPBlockSocket sock;
    sock.SocksIP = "127.0.0.1";
    sock.SocksPort = proxy.port_text();
    sock.SocksUsername = "tuser";
    sock.SocksPassword = "tpass";
    sock.Connect("127.0.0.1", "25");
    // A rejected login fails with the same code as a refused greeting, and the socket is not left
    // in SOCKS mode.
    EXPECT_EQ(sock.LastError(), accepted ? 0 : 10091);
    EXPECT_EQ(sock.UsingSocks(), accepted);
    sock.CloseNow();
    // Offset 4 skips the greeting, so these 13 bytes are the login exactly as the script counted
    // them.
    EXPECT_EQ(proxy.transcripts(1).at(0).substr(4, 13), Bytes({1, 5}) + "tuser" + Bytes({5}) + "tpass");
  }
}

TEST(SocksClient, RefusedOrUnofferedMethodFailsTheGreeting) {
  // FF refuses every method offered; 02 (login) was not offered without a user name.
  for (const int method : {0xFF, 0x02}) {
    FakeProxy proxy([method](ProxySession &s) {
      // Without a user name the client greets with 05 01 00, offering only "no authentication".
      s.Read(3);
      s.Write(Bytes({5, method}));
      s.Read(3); // whatever the client sends next, if anything
      s.WaitForClose();
    });
    TTCPBlockSocket sock;
    sock.SocksIP = "127.0.0.1";
    sock.SocksPort = proxy.port_text();
    sock.Connect("127.0.0.1", "25");
    // Both the refusal and a choice that was never offered end the connect with 10091 and the
    // description checked below.
    EXPECT_EQ(sock.LastError(), 10091) << method;
    EXPECT_EQ(sock.LastErrorDesc(), "Network subsystem is unusable");
    EXPECT_FALSE(sock.UsingSocks());
    sock.CloseNow();
    // The transcript holds only the greeting, so the client sent no connect request after the bad
    // choice.
    EXPECT_EQ(proxy.transcripts(1).at(0), Bytes({5, 1, 0})) << method;
  }
}

TEST(SocksClient, OverlongFieldsAreRefusedBeforeAnythingIsSent) {
  FakeProxy proxy(GrantingProxy(10));
  // 256 bytes is one more than a one-byte length prefix can state.
  const std::string long_text(256, 'n');
  // In turn: field 0 is an overlong user name, field 1 an overlong password with a valid user,
  // field 2 an overlong target name.
  for (int field = 0; field < 3; ++field) {
    TTCPBlockSocket sock;
    sock.SocksIP = "127.0.0.1";
    sock.SocksPort = proxy.port_text();
    if (field == 0) sock.SocksUsername = long_text;
    if (field == 1) {
      sock.SocksUsername = "u";
      sock.SocksPassword = long_text;
    }
    sock.Connect(field == 2 ? long_text : "127.0.0.1", "25");
    // Each case fails locally with 10022 and leaves the socket out of SOCKS mode.
    EXPECT_EQ(sock.LastError(), 10022) << field;
    EXPECT_FALSE(sock.UsingSocks());
  }
  // Nor does an association try: the failure is ours, not the proxy's.
  TUDPBlockSocket udp;
  udp.SocksIP = "127.0.0.1";
  udp.SocksPort = proxy.port_text();
  udp.SocksUsername = long_text;
  // The association needs the same greeting, so an overlong user name stops it before the control
  // connection is made.
  EXPECT_FALSE(udp.UdpAssociate(5000));
  EXPECT_EQ(udp.ControlSocket()->LastError(), 10022);
  // The error sits on the control socket, and because the proxy never answered it does not count
  // as a failure at the proxy.
  EXPECT_FALSE(udp.AssociationFailedAtProxy());
  // The same proxy served all the TCP tries above, so a count of zero also proves none of those
  // three connects reached it.
  EXPECT_EQ(proxy.connections(), 0);

  // 255 bytes still fit their length byte.
  TTCPBlockSocket sock;
  // 255 bytes encode as type 03 followed by the length byte 255.
  EXPECT_EQ(sock.SocksEncodeAddress(std::string(255, 'h'), "1").substr(0, 2), Bytes({3, 255}));
  // One byte more yields an empty encoding and sets 10022 on the socket.
  EXPECT_EQ(sock.SocksEncodeAddress(std::string(256, 'h'), "1"), "");
  EXPECT_EQ(sock.LastError(), 10022);
}

TEST(SocksClient, AddressEncodingInBothVersions) {
  TTCPBlockSocket sock;
  // The IPv4 form is type 01, four address bytes and then port 123 as 00 7B.
  EXPECT_EQ(sock.SocksEncodeAddress("192.0.2.7", "123"), Bytes({1, 192, 0, 2, 7, 0, 123}));
  // The IPv6 form is type 04 and 16 bytes, where ::1 is 15 zeros and a 1. The service name "ntp"
  // becomes port 123 in the last two of the 19 bytes.
  EXPECT_EQ(sock.SocksEncodeAddress("::1", "ntp").substr(0, 17),
            Bytes({4}) + std::string(15, '\0') + Bytes({1}));
  EXPECT_EQ(sock.SocksEncodeAddress("::1", "ntp").substr(17), Bytes({0, 123}));
  // A zone the resolver refuses makes no address (never the 16 zero bytes of "::"): the text
  // goes to the proxy as a name.
  EXPECT_EQ(sock.SocksEncodeAddress("::1%lo", "80"), Bytes({3, 6}) + "::1%lo" + Bytes({0, 80}));
  // Names resolved here first: one that does not resolve is sent as 0.0.0.0.
  sock.SocksResolver = false;
  // With SocksResolver off, names are resolved locally before encoding, so a failed lookup is sent
  // as type 01 with 0.0.0.0.
  EXPECT_EQ(sock.SocksEncodeAddress("no such host", "80"), Bytes({1, 0, 0, 0, 0, 0, 80}));
  EXPECT_EQ(sock.SocksEncodeAddress("localhost", "80"), Bytes({1, 127, 0, 0, 1, 0, 80}));

  sock.SocksResolver = true;
  sock.SocksType = ST_Socks4;
  sock.SocksUsername = "id";
  // SOCKS4 puts the port first (00 50 for 80), then the four address bytes, then the user id ended
  // by a NUL.
  EXPECT_EQ(sock.SocksEncodeAddress("10.0.0.9", "80"), Bytes({0, 80, 10, 0, 0, 9}) + "id" + Bytes({0}));
  EXPECT_EQ(sock.SocksEncodeAddress("example.test", "80"),
            Bytes({0, 80, 0, 0, 0, 1}) + "id" + Bytes({0}) + "example.test" + Bytes({0}));
}

TEST(SocksClient, Socks4ConnectAndSuccessCodesPerVersion) {
  // SOCKS4: 90 grants; 0, which grants in SOCKS5, does not.
  for (const int code : {90, 0}) {
    FakeProxy proxy([code](ProxySession &s) {
      // The script reads 11 bytes: version and command, the port, the address, and "id" with its
      // NUL. Its 8-byte reply puts the result code second.
      s.Read(2 + 2 + 4 + 3);
      s.Write(Bytes({0, code, 0, 80, 10, 0, 0, 9}));
      s.WaitForClose();
    });
    TTCPBlockSocket sock;
    sock.SocksIP = "127.0.0.1";
    sock.SocksPort = proxy.port_text();
    sock.SocksType = ST_Socks4;
    sock.SocksUsername = "id";
    sock.Connect("10.0.0.9", "80");
    EXPECT_EQ(sock.LastError(), code == 90 ? 0 : 10091) << code;
    // The proxy's raw code is kept whether or not it meant success.
    EXPECT_EQ(sock.SocksLastError(), code);
    if (code == 90) {
      EXPECT_EQ(sock.SocksResponseIP(), "10.0.0.9");
    }
    sock.CloseNow();
    // The request is 04 01 (SOCKS4, connect) followed by the encoding tested above.
    EXPECT_EQ(proxy.transcripts(1).at(0), Bytes({4, 1, 0, 80, 10, 0, 0, 9}) + "id" + Bytes({0}));
  }
  // SOCKS5: 90 is a failure code there.
  FakeProxy proxy(GrantingProxy(10, Socks5Reply(kLoopback, 1, 90)));
  TTCPBlockSocket sock;
  sock.SocksIP = "127.0.0.1";
  sock.SocksPort = proxy.port_text();
  sock.Connect("10.0.0.9", "80");
  EXPECT_EQ(sock.LastError(), 10091);
  EXPECT_EQ(sock.SocksLastError(), 90);
}

TEST(SocksClient, ReplyWithANameAndDecodingOfHeaders) {
  // The reply names its bound host as type 03 with 11 bytes, and its port is 1F 90, which is 8080.
  FakeProxy proxy(GrantingProxy(10, Bytes({5, 0, 0, 3, 11}) + "relay.local" + Bytes({0x1F, 0x90})));
  TTCPBlockSocket sock;
  sock.SocksIP = "127.0.0.1";
  sock.SocksPort = proxy.port_text();
  sock.Connect("10.0.0.9", "80");
  EXPECT_EQ(sock.LastError(), 0);
  EXPECT_EQ(sock.SocksResponseIP(), "relay.local");
  EXPECT_EQ(sock.SocksResponsePort(), "8080");

  TUDPBlockSocket udp;
  // The header is 10 bytes and the result is 11, the one-based position of the payload's first
  // byte.
  EXPECT_EQ(udp.SocksDecodeAddress(Bytes({0, 0, 0, 1, 192, 168, 1, 2, 0, 123}) + "payload"), 11);
  EXPECT_EQ(udp.SocksResponseIP(), "192.168.1.2");
  EXPECT_EQ(udp.SocksResponsePort(), "123");
  // A header cut short, or one with an unknown type, stops at 5, just past the fixed four bytes.
  // Fewer than four bytes give 0.
  EXPECT_EQ(udp.SocksDecodeAddress(Bytes({0, 0, 0, 1, 192, 168, 1})), 5);      // address cut short
  EXPECT_EQ(udp.SocksDecodeAddress(Bytes({0, 0, 0, 9, 1, 2, 3, 4, 5, 6})), 5); // unknown type
  EXPECT_EQ(udp.SocksDecodeAddress(Bytes({0, 0})), 0);
  // The name claims 5 bytes but only 3 follow, so this is cut short too and gives 5.
  EXPECT_EQ(udp.SocksDecodeAddress(Bytes({0, 0, 0, 3, 5}) + "abc"), 5);
  // 4 + 16 + 2 = 22 header bytes, so the payload would start at 23.
  EXPECT_EQ(udp.SocksDecodeAddress(Bytes({0, 0, 0, 4}) + std::string(15, '\0') + Bytes({1, 0, 53})), 23);
  EXPECT_EQ(udp.SocksResponseIP(), "::1");
  EXPECT_EQ(udp.SocksResponsePort(), "53");
}

TEST(SocksClient, BindReportsTheProxyWhenItBindsOnTheAnyAddress) {
  FakeProxy proxy(GrantingProxy(10, Socks5Reply(Bytes({0, 0, 0, 0}), 5555)));
  TTCPBlockSocket sock;
  sock.SocksIP = "127.0.0.1";
  sock.SocksPort = proxy.port_text();
  sock.Bind("127.0.0.1", "0");
  // The real local port is read before Listen, because the test expects it in the request the
  // proxy receives.
  const int local_port = sock.LocalPort();
  sock.Listen();
  EXPECT_EQ(sock.LastError(), 0);
  // The any-address in the reply is replaced by the proxy's own address.
  EXPECT_EQ(sock.LocalAddressText(), "127.0.0.1");
  EXPECT_EQ(sock.LocalPort(), 5555);
  sock.CloseNow();
  EXPECT_EQ(proxy.transcripts(1).at(0).substr(3),
            Bytes({5, 2, 0, 1, 127, 0, 0, 1, local_port >> 8, local_port & 0xFF}));
}

TEST(SocksClient, BindFailureIs11003) {
  // A bind refused with code 2 reports 11003, not the 10091 that failed connects give.
  FakeProxy proxy(GrantingProxy(10, Socks5Reply(kLoopback, 1, 2)));
  TTCPBlockSocket sock;
  sock.SocksIP = "127.0.0.1";
  sock.SocksPort = proxy.port_text();
  sock.Bind("127.0.0.1", "0");
  sock.Listen();
  EXPECT_EQ(sock.LastError(), 11003);
  EXPECT_EQ(sock.LastErrorDesc(), "Non recoverable error");
}

// ---- UDP association through the scripted proxy ------------------------------------------------

namespace {

// Grants every UDP ASSOCIATE with the relay at `relay_ip` (4 bytes) and the proxy's relay port.
FakeProxy::Script AssociatingProxy(FakeProxy *&self, const std::string &relay_ip) {
  // self is captured by reference because it is only set once the proxy exists. The script runs
  // per connection, after that, and reads the relay port through it.
  return [&self, relay_ip](ProxySession &s) {
    s.Read(3);
    s.Write(Bytes({5, 0}));
    s.Read(10);
    s.Write(Socks5Reply(relay_ip, self->relay().port()));
    s.WaitForClose();
  };
}

// self is declared before proxy, so it is already null when proxy's constructor takes a reference
// to it.
struct RelayFixture {
  FakeProxy *self = nullptr;
  FakeProxy proxy;
  TUDPBlockSocket sock;
  explicit RelayFixture(const std::string &relay_ip = kLoopback) : proxy(AssociatingProxy(self, relay_ip)) {
    self = &proxy;
    sock.SocksIP = "127.0.0.1";
    sock.SocksPort = proxy.port_text();
  }
  // Header of a relayed datagram from 192.0.2.7:123.
  static std::string Header() { return Bytes({0, 0, 0, 1, 192, 0, 2, 7, 0, 123}); }
};

} // namespace

TEST(SocksRelay, DatagramsCarryTheHeaderAndEachSendMakesAnAssociation) {
  RelayFixture f;
  // Connect on a UDP socket only records the destination; no association happens yet.
  f.sock.Connect("192.0.2.7", "123");
  ASSERT_EQ(f.sock.LastError(), 0);
  const std::string payload(48, '\x1B');
  f.sock.SendString(payload);
  EXPECT_EQ(f.sock.LastError(), 0);
  // The 48 payload bytes plus the 10-byte relay header.
  EXPECT_EQ(f.sock.SendCounter(), 58u); // the header's 10 bytes count
  std::string got;
  int from_port = 0;
  // The relay records the port the datagram came from, which the association request must name.
  ASSERT_TRUE(f.proxy.relay().Recv(got, &from_port));
  EXPECT_EQ(got, RelayFixture::Header() + payload);
  // The remote side the socket sends to is the relay, not the destination.
  EXPECT_EQ(f.sock.SocksRemoteIP(), "127.0.0.1");
  EXPECT_EQ(f.sock.SocksRemotePort(), f.proxy.relay().port_text());

  f.sock.SendString(payload);
  ASSERT_TRUE(f.proxy.relay().Recv(got));
  const auto transcripts = f.proxy.transcripts(1);
  EXPECT_EQ(f.proxy.connections(), 2);
  // Each association names this socket's port on the any-address.
  EXPECT_EQ(transcripts.at(0), Bytes({5, 1, 0, 5, 3, 0, 1, 0, 0, 0, 0, from_port >> 8, from_port & 0xFF}));
}

TEST(SocksRelay, APreparedAssociationServesTheNextSend) {
  RelayFixture f;
  f.sock.Connect("192.0.2.7", "123");
  // UdpAssociate makes the association ahead of time, so the next send uses it without a new
  // connection.
  ASSERT_TRUE(f.sock.UdpAssociate());
  EXPECT_TRUE(f.sock.UsingSocks());
  f.sock.SendString("x");
  std::string got;
  ASSERT_TRUE(f.proxy.relay().Recv(got));
  EXPECT_EQ(got, RelayFixture::Header() + "x");
  EXPECT_EQ(f.proxy.connections(), 1);
  f.sock.SendString("y"); // no longer prepared: a fresh association
  ASSERT_TRUE(f.proxy.relay().Recv(got));
  EXPECT_EQ(f.proxy.connections(), 2);
}

TEST(SocksRelay, OnlyWholeUnfragmentedDatagramsFromTheRelayAreTaken) {
  RelayFixture f;
  kvnettest::UdpPeer stranger;
  f.sock.Connect("192.0.2.7", "123");
  f.sock.SendString("q");
  std::string got;
  int client_port = 0;
  ASSERT_TRUE(f.proxy.relay().Recv(got, &client_port));

  const std::string answer(48, 'A');
  // Of the next six datagrams, each is dropped for one reason: the header is cut short, too short,
  // has a non-zero fragment byte, has unknown type 7, names another host, or comes from a sender
  // other than the relay.
  f.proxy.relay().SendTo(client_port, Bytes({0, 0, 0, 1, 192, 0})); // header cut short
  f.proxy.relay().SendTo(client_port, Bytes({0, 0}));               // shorter still
  f.proxy.relay().SendTo(client_port, Bytes({0, 0, 1, 1, 192, 0, 2, 7, 0, 123}) + "fragment");
  f.proxy.relay().SendTo(client_port, Bytes({0, 0, 0, 7, 192, 0, 2, 7, 0, 123}) + "bad type");
  f.proxy.relay().SendTo(client_port, Bytes({0, 0, 0, 1, 192, 0, 2, 8, 0, 123}) + "other host");
  stranger.SendTo(client_port, RelayFixture::Header() + "not from the relay");
  f.proxy.relay().SendTo(client_port, RelayFixture::Header() + answer);
  // Only the last one passes, with its header stripped.
  EXPECT_EQ(f.sock.RecvPacket(2000), answer);
  EXPECT_EQ(f.sock.LastError(), 0);
  // The remote address and port are taken from the relay header, not from the relay's own address.
  EXPECT_EQ(f.sock.RemoteAddressText(), "192.0.2.7");
  EXPECT_EQ(f.sock.RemotePort(), 123);
  // Nothing else was passed on.
  EXPECT_EQ(f.sock.RecvPacket(100), "");
  // An empty read with 10060 shows the wait for the next datagram ran out after 100 ms.
  EXPECT_EQ(f.sock.LastError(), 10060);
}

TEST(SocksRelay, ARelayOnTheAnyAddressIsTheProxyItself) {
  RelayFixture f(Bytes({0, 0, 0, 0}));
  f.sock.Connect("192.0.2.7", "123");
  f.sock.SendString("via proxy");
  EXPECT_EQ(f.sock.LastError(), 0);
  EXPECT_EQ(f.sock.SocksRemoteIP(), "127.0.0.1");
  std::string got;
  ASSERT_TRUE(f.proxy.relay().Recv(got));
  EXPECT_EQ(got, RelayFixture::Header() + "via proxy");
}

TEST(SocksRelay, AFailedAssociationSendsNothingAndReports11003) {
  FakeProxy proxy([](ProxySession &s) {
    s.Read(3);
    s.Write(Bytes({5, 0xFF}));
    s.WaitForClose();
  });
  TUDPBlockSocket sock;
  sock.SocksIP = "127.0.0.1";
  sock.SocksPort = proxy.port_text();
  kvnettest::UdpPeer target;
  sock.Connect("127.0.0.1", target.port_text());
  std::vector<THookSocketReason> reasons;
  // A status hook records every event, so the absence of HR_WriteCount shows no datagram was
  // written.
  sock.OnStatus = [&](TBlockSocket *, THookSocketReason r, const std::string &) { reasons.push_back(r); };
  sock.SendString("x");
  EXPECT_EQ(sock.LastError(), 11003);
  EXPECT_EQ(sock.LastErrorDesc(), "Non recoverable error");
  EXPECT_TRUE(std::find(reasons.begin(), reasons.end(), HR_WriteCount) == reasons.end());
  std::string got;
  // The target also receives nothing within 100 ms.
  EXPECT_FALSE(target.Recv(got, nullptr, 100));
  // The control socket survives the failure, so its error can still be inspected.
  ASSERT_NE(sock.ControlSocket(), nullptr);
}

TEST(SocksRelay, WithoutAProxyThereIsNoControlSocket) {
  kvnettest::UdpPeer target;
  TUDPBlockSocket sock;
  sock.Connect("127.0.0.1", target.port_text());
  sock.SendString("x");
  // With no proxy set, UdpAssociate has nothing to do and reports success.
  EXPECT_TRUE(sock.UdpAssociate());
  EXPECT_FALSE(sock.UsingSocks());
  EXPECT_EQ(sock.ControlSocket(), nullptr);
}

TEST(SocksRelay, AnAssociationWithALimitEndsWithinItAndTellsWhetherTheProxyFailed) {
  // Only the silent proxy needs the limit; the others get a generous one, as a loaded machine may
  // be slow to let the scripted proxy answer.
  struct Case {
    const char *what;
    FakeProxy::Script script; // none: nothing listens on the port
    // How long UdpAssociate may take.
    int limit_ms;
    // Whether the failure counts as the proxy's, as AssociationFailedAtProxy reports it.
    bool at_proxy;
    // The error expected on the control socket, while the socket itself always reports 11003.
    int control_error;
  };
  const Case cases[] = {
      {"silent", [](ProxySession &s) { s.WaitForClose(); }, 300, true, 10060},
      {"method refused",
       [](ProxySession &s) {
         s.Read(3);
         s.Write(Bytes({5, 0xFF}));
         s.WaitForClose();
       },
       5000, true, 0},
      {"association refused", GrantingProxy(10, Socks5Reply(kLoopback, 1, 7)), 5000, true, 0},
      {"closed after accepting", [](ProxySession &) {}, 5000, true, 10054},
      {"relay that does not resolve",
       GrantingProxy(10, Bytes({5, 0, 0, 3, 12}) + "no such host" + Bytes({0, 1})), 5000, true, 0},
      {"relay on port 0", GrantingProxy(10, Socks5Reply(kLoopback, 0)), 5000, true, 0},
      {"relay on a multicast address", GrantingProxy(10, Socks5Reply(Bytes({224, 0, 0, 1}), 4242)), 5000,
       true, 0},
      {"nothing listening", nullptr, 5000, false, 10061},
  };
  for (const Case &c : cases) {
    std::unique_ptr<FakeProxy> proxy;
    // A null script means no proxy at all, and a free port is used instead.
    if (c.script) proxy = std::make_unique<FakeProxy>(c.script);
    TUDPBlockSocket sock;
    sock.SocksIP = "127.0.0.1";
    sock.SocksPort = proxy ? proxy->port_text() : std::to_string(kvtest::FreePort());
    sock.Connect("192.0.2.7", "123");
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(sock.UdpAssociate(c.limit_ms)) << c.what;
    // The 3 s are slack for a loaded machine beyond each case's limit.
    EXPECT_LT(kvtest::ElapsedMs(start), c.limit_ms + 3000) << c.what;
    EXPECT_EQ(sock.LastError(), 11003) << c.what;
    ASSERT_NE(sock.ControlSocket(), nullptr);
    EXPECT_EQ(sock.ControlSocket()->LastError(), c.control_error) << c.what;
    EXPECT_EQ(sock.AssociationFailedAtProxy(), c.at_proxy) << c.what;
    // A new destination has had no association yet.
    sock.Connect("192.0.2.8", "123");
    EXPECT_FALSE(sock.AssociationFailedAtProxy()) << c.what;
  }

  // A proxy that grants it: no failure to tell.
  RelayFixture f;
  f.sock.Connect("192.0.2.7", "123");
  // A granting proxy yields success and no proxy failure to report.
  EXPECT_TRUE(f.sock.UdpAssociate(5000));
  EXPECT_FALSE(f.sock.AssociationFailedAtProxy());
}
