#pragma once

// A scripted SMTP server for tests of an SMTP client. It accepts one
// connection on a loopback address and plays a script: it checks each line
// the client sends against the script and answers with the script's reply.
// Everything the client sends is recorded. Example:
//
//   smtptest::ScriptedPeer peer({smtptest::Greet("220 hi"),
//                                smtptest::On("EHLO localhost", "250-hi\n250 AUTH LOGIN"),
//                                smtptest::On("QUIT", "221 bye")});
//   ... connect the client to peer.Address() ...
//   smtptest::Transcript t = peer.Wait();  // t.problems empty: script followed
//
// Replies hold one or more lines separated by "\n"; each goes out with CR LF.

#include <atomic>
#include <chrono>
#include <initializer_list>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace smtptest {

class TestCertificates;
class Listener;
class PeerConnection;

struct Step {
  enum class Kind { kGreet, kLine, kStartTls, kMessage, kSilence };
  Kind kind = Kind::kLine;
  std::string expect;  // for kLine and kStartTls: the client's line, without line end
  std::string reply;   // what the peer answers; empty sends nothing
};

Step Greet(std::string reply);                 // sends reply without waiting for a line
Step On(std::string line, std::string reply);  // expects line, answers reply
Step StartTls(
    std::string reply = "220 2.0.0 Ready to start TLS");  // expects "STARTTLS", answers, TLS handshake
Step Message(std::string reply = "250 2.0.0 OK");         // reads DATA up to the "." line, answers
Step Silence();  // answers nothing more; records what comes until the client hangs up

// Concatenates script pieces: Script({greeting, ehlo, login, delivery}).
std::vector<Step> Script(std::initializer_list<std::vector<Step>> pieces);

// Transcript is what one run of the script saw.
struct Transcript {
  bool connected = false;          // a client connected at all
  bool tls = false;                // a TLS handshake succeeded
  bool tlsFailed = false;          // a TLS handshake was tried and failed
  bool clientHungUp = false;       // the client closed the connection (the peer did not give up on it)
  std::vector<std::string> lines;  // every command line the client sent, without line ends
  std::vector<std::string>
      messages;  // each message as sent after DATA (dot-stuffed, CR LF kept), without "."
  std::vector<std::string> problems;  // how the client strayed from the script; empty when it followed it
};

// ScriptedPeer serves exactly one connection on its own thread. Each read
// gives up after ioTimeout, so a test can never hang on it.
class ScriptedPeer {
 public:
  struct Options {
    std::string host = "127.0.0.1";                  // the address to listen on
    const TestCertificates* certificates = nullptr;  // needed for StartTls steps
    std::chrono::milliseconds ioTimeout = std::chrono::seconds(10);
  };

  explicit ScriptedPeer(std::vector<Step> script);
  ScriptedPeer(std::vector<Step> script, Options options);
  ~ScriptedPeer();
  ScriptedPeer(const ScriptedPeer&) = delete;
  ScriptedPeer& operator=(const ScriptedPeer&) = delete;

  unsigned short Port() const;
  std::string Address(const std::string& host) const;  // host + ":" + port (host bracketed if IPv6)

  // Waits until the client (which must be finished with the connection, or
  // never have connected) has hung up, and returns what happened.
  Transcript Wait();

 private:
  void Serve();
  void Play(PeerConnection& client);

  std::vector<Step> script_;
  Options options_;
  std::unique_ptr<Listener> listener_;
  std::atomic<bool> stop_{false};
  Transcript transcript_;
  std::thread thread_;
};

}  // namespace smtptest
