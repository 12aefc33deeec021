/*
 * Plays a fixed list of steps against one client on a background thread and records what the
 * client sent. The first departure from the script is noted as a problem and ends the play, which
 * closes the connection. The thread alone writes the transcript, and Wait reads it only after
 * joining, so it needs no lock. Steps come from the small factory functions, and Script joins
 * lists of them.
 */
#include "tests/support/smtp/scripted_peer.h"

#include "tests/support/smtp/peer_socket.h"

namespace smtptest {
namespace {

// "250-hi\n250 AUTH LOGIN" becomes "250-hi\r\n250 AUTH LOGIN\r\n". An empty reply would give a
// bare CR LF, which is why Play filters it out first.
std::string AsWire(const std::string& reply) {
  std::string out;
  std::size_t start = 0;
  for (;;) {
    std::size_t end = reply.find('\n', start);
    out += reply.substr(start, end == std::string::npos ? end : end - start);
    out += "\r\n";
    if (end == std::string::npos) return out;
    start = end + 1;
  }
}

}  // namespace

Step Greet(std::string reply) { return {Step::Kind::kGreet, "", std::move(reply)}; }
Step On(std::string line, std::string reply) {
  return {Step::Kind::kLine, std::move(line), std::move(reply)};
}
Step StartTls(std::string reply) { return {Step::Kind::kStartTls, "STARTTLS", std::move(reply)}; }
// Covers the message text only; the DATA command and its 354 reply need an On step before it.
Step Message(std::string reply) { return {Step::Kind::kMessage, "", std::move(reply)}; }
Step Silence() { return {Step::Kind::kSilence, "", ""}; }

std::vector<Step> Script(std::initializer_list<std::vector<Step>> pieces) {
  std::vector<Step> all;
  for (const auto& piece : pieces) all.insert(all.end(), piece.begin(), piece.end());
  return all;
}

ScriptedPeer::ScriptedPeer(std::vector<Step> script) : ScriptedPeer(std::move(script), Options{}) {}

// The listener is bound before the thread starts, so clients can connect right after construction.
// thread_ must stay the last member declared, since Serve uses the others.
ScriptedPeer::ScriptedPeer(std::vector<Step> script, Options options)
    : script_(std::move(script)),
      options_(std::move(options)),
      listener_(std::make_unique<Listener>(options_.host)),
      thread_([this] { Serve(); }) {}

ScriptedPeer::~ScriptedPeer() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
}

unsigned short ScriptedPeer::Port() const { return listener_->Port(); }

std::string ScriptedPeer::Address(const std::string& host) const {
  // With port 2525, "::1" gives "[::1]:2525" and "localhost" gives "localhost:2525".
  std::string name = host.find(':') == std::string::npos ? host : "[" + host + "]";
  return name + ":" + std::to_string(Port());
}

Transcript ScriptedPeer::Wait() {
  // Only ends the wait for a client: a connection already queued is still served, and a running
  // script plays on to its end or a timeout. Later calls skip the join and return the same
  // transcript.
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  return transcript_;
}

void ScriptedPeer::Serve() {
  int fd = listener_->Accept(stop_);
  if (fd < 0) return;
  transcript_.connected = true;
  PeerConnection client(fd, options_.ioTimeout);
  Play(client);
  transcript_.clientHungUp = client.ClientHungUp();
}

void ScriptedPeer::Play(PeerConnection& client) {
  Transcript& t = transcript_;
  auto answer = [&](const std::string& reply) { return reply.empty() || client.Write(AsWire(reply)); };

  for (std::size_t i = 0; i < script_.size(); ++i) {
    const Step& step = script_[i];
    // A continue in this switch moves on to the next step; the break leads to the line check below
    // it.
    switch (step.kind) {
      case Step::Kind::kGreet:
        if (!answer(step.reply)) return;
        continue;
      case Step::Kind::kSilence:
        while (auto line = client.ReadLine()) t.lines.push_back(WithoutLineEnd(*line));
        // Ends the play, so steps placed after a Silence are not reached.
        return;
      case Step::Kind::kMessage: {
        std::string message;
        for (;;) {
          auto line = client.ReadLine();
          if (!line) {
            t.problems.push_back("client hung up inside the message");
            return;
          }
          // Compared with its line end, so a "." followed by a bare LF counts as message text.
          if (*line == ".\r\n") break;
          message += *line;
        }
        t.messages.push_back(message);
        if (!answer(step.reply)) return;
        continue;
      }
      case Step::Kind::kLine:
      case Step::Kind::kStartTls:
        break;
    }
    auto line = client.ReadLine();
    if (!line) {
      t.problems.push_back("client hung up where the script expects \"" + step.expect + "\"");
      return;
    }
    // Recorded before the check, so the transcript also shows the line that failed.
    t.lines.push_back(WithoutLineEnd(*line));
    // The match is exact and case-sensitive, and "QUIT" ended by a bare LF fails too.
    if (t.lines.back() != step.expect || !line->ends_with("\r\n")) {
      t.problems.push_back("expected \"" + step.expect + "\" CR LF, got \"" + *line + "\"");
      return;
    }
    if (!answer(step.reply)) return;
    if (step.kind == Step::Kind::kStartTls) {
      // Missing certificates also count as a failed handshake.
      if (!options_.certificates || !client.AcceptTls(*options_.certificates)) {
        t.tlsFailed = true;
        return;
      }
      t.tls = true;
    }
  }
  // Reads on until the client closes or a read times out; this is how a hang-up after the last
  // step gets noticed.
  while (auto line = client.ReadLine()) {
    t.lines.push_back(WithoutLineEnd(*line));
    t.problems.push_back("unexpected line after the script: \"" + t.lines.back() + "\"");
  }
}

}  // namespace smtptest
