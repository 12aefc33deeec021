#include <exception>
#include <map>

#include "lib/base64/base64.h"
#include "lib/smtp/address.h"
#include "lib/smtp/data.h"
#include "lib/smtp/reply.h"
#include "lib/smtp/smtp.h"
#include "lib/smtp/subject.h"
#include "lib/smtp/transport.h"

namespace smtp {
namespace {

constexpr std::string_view kLocalName = "localhost";

std::unexpected<error::Error> Failed(const error::Error& e) { return std::unexpected(e); }

error::Expected<void> ValidateLine(std::string_view line) {
  if (line.find_first_of("\r\n") != std::string_view::npos) {
    return error::Fail("smtp: A line must not contain CR or LF");
  }
  return {};
}

// Requires a reply code between lo and hi; other codes become "%03d %s".
error::Expected<Reply> Require(error::Expected<Reply> reply, int lo, int hi) {
  if (reply && (reply->code < lo || reply->code > hi)) return Failed(UnexpectedReply(*reply));
  return reply;
}

error::Expected<Reply> Require(error::Expected<Reply> reply, int code) {
  return Require(std::move(reply), code, code);
}

// Session is the client side of one SMTP conversation, from the greeting to
// QUIT, over its own Transport.
class Session {
 public:
  Session(std::string serverName, const Limits& limits)
      : serverName_(std::move(serverName)), transport_(limits) {}

  error::Expected<void> Send(const HostPort& at, Auth& auth, std::string_view from,
                             std::span<const std::string> to, std::string_view message) {
    ERROR_TRY(transport_.Connect(at.host, at.port));
    ERROR_TRY(Require(ReadReply(), 220));
    ERROR_TRY(Hello());

    if (Has("STARTTLS")) {
      ERROR_TRY(Require(Command("STARTTLS"), 220));
      ERROR_TRY(transport_.StartTls(serverName_));
      ERROR_TRY(Ehlo());
    }

    // Only a server that answered EHLO is asked to authenticate.
    if (extensions_) {
      if (!Has("AUTH")) return error::Fail("smtp: server doesn't support AUTH");
      ERROR_TRY(Authenticate(auth));
    }

    std::string mail = "MAIL FROM:<" + std::string(from) + ">";
    if (Has("8BITMIME")) mail += " BODY=8BITMIME";
    if (Has("SMTPUTF8")) mail += " SMTPUTF8";
    ERROR_TRY(Require(Command(mail), 250));
    for (const std::string& recipient : to) {
      ERROR_TRY(Require(Command("RCPT TO:<" + recipient + ">"), 250, 259));
    }
    if (auto ok = Require(Command("DATA"), 354); !ok) return Failed(ok.error());
    // Raw UTF-8 in a header is for servers that take it; others get the
    // subject as encoded words.
    const std::string data = EncodeData(Has("SMTPUTF8") ? std::string(message) : WithEncodedSubject(message));
    if (auto ok = transport_.Write(data); !ok) return ok;
    if (auto ok = Require(ReadReply(), 250); !ok) return Failed(ok.error());

    // A server that took the message but fails QUIT fails the send.
    ERROR_TRY(Require(Command("QUIT"), 221));
    return {};
  }

 private:
  bool Has(const std::string& keyword) const { return extensions_ && extensions_->contains(keyword); }

  error::Expected<Reply> ReadReply() {
    transport_.StartReply();
    Reply reply;
    for (bool first = true;; first = false) {
      ERROR_TRY_ASSIGN(const std::string line, transport_.ReadLine());
      auto parsed = ParseReplyLine(line);
      if (!parsed) return error::Fail("smtp: malformed reply: " + line);
      if (!first && parsed->code != reply.code)
        return error::Fail("smtp: reply code changed within a reply: " + line);
      if (!first) reply.text += '\n';
      reply.code = parsed->code;
      reply.text += parsed->text;
      if (!parsed->more) return reply;
    }
  }

  error::Expected<Reply> Command(std::string_view line) {
    std::string bytes(line);
    bytes += "\r\n";
    ERROR_TRY(transport_.Write(bytes));
    return ReadReply();
  }

  // EHLO, or HELO when the server refuses EHLO, which leaves no extensions.
  error::Expected<void> Hello() {
    ERROR_TRY_ASSIGN(const Reply reply, Command("EHLO " + std::string(kLocalName)));
    if (reply.code == 250) {
      ReadExtensions(reply.text);
      return {};
    }
    ERROR_TRY(Require(Command("HELO " + std::string(kLocalName)), 250));
    extensions_.reset();
    return {};
  }

  error::Expected<void> Ehlo() {
    ERROR_TRY_ASSIGN(const Reply reply, Require(Command("EHLO " + std::string(kLocalName)), 250));
    ReadExtensions(reply.text);
    return {};
  }

  // Every line after the first announces one extension: its keyword (matched
  // exactly, so only in upper case) up to the first blank, then parameters.
  void ReadExtensions(std::string_view text) {
    extensions_.emplace();
    mechanisms_.clear();
    std::size_t start = text.find('\n');
    while (start != std::string_view::npos) {
      std::size_t stop = text.find('\n', start + 1);
      std::string_view line =
          text.substr(start + 1, stop == std::string_view::npos ? stop : stop - start - 1);
      std::size_t blank = line.find(' ');
      std::string_view keyword = line.substr(0, blank);
      std::string_view parameters =
          blank == std::string_view::npos ? std::string_view() : line.substr(blank + 1);
      (*extensions_)[std::string(keyword)] = std::string(parameters);
      start = stop;
    }
    if (auto auth = extensions_->find("AUTH"); auth != extensions_->end()) {
      std::string_view rest = auth->second;
      while (!rest.empty()) {
        std::size_t blank = rest.find(' ');
        if (blank != 0) mechanisms_.emplace_back(rest.substr(0, blank));
        rest = blank == std::string_view::npos ? std::string_view() : rest.substr(blank + 1);
      }
    }
  }

  error::Expected<void> Authenticate(Auth& auth) {
    auto start = auth.Start(ServerInfo{serverName_, transport_.Tls(), mechanisms_});
    if (!start) {
      Quit();
      return Failed(start.error());
    }
    std::string command = "AUTH " + start->mechanism;
    if (start->initialResponse) {
      command += ' ';
      command += start->initialResponse->empty() ? "=" : base64::Encode(*start->initialResponse);
    }
    for (;;) {
      ERROR_TRY_ASSIGN(const Reply reply, Command(command));
      bool more = reply.code == 334;
      error::Expected<std::string> answer;
      if (more) {
        auto challenge = base64::Decode(reply.text);
        answer = challenge ? auth.Next(*challenge, true)
                           : error::Fail("smtp: server challenge is not valid base64: " + reply.text);
      } else if (reply.code == 235) {
        answer = auth.Next(reply.text, false);
      } else {
        answer = Failed(UnexpectedReply(reply));
      }
      if (!answer) {
        // Abandon the authentication; the replies no longer matter.
        (void)Command("*");
        Quit();
        return Failed(answer.error());
      }
      if (!more) return {};
      command = base64::Encode(*answer);
    }
  }

  // QUIT on a failed exchange, whose reply does not change the outcome.
  void Quit() { (void)Command("QUIT"); }

  std::string serverName_;
  Transport transport_;
  std::optional<std::map<std::string, std::string>> extensions_;  // none after HELO
  std::vector<std::string> mechanisms_;
};

}  // namespace

error::Expected<void> SendMail(std::string_view address, Auth& auth, std::string_view from,
                               std::span<const std::string> to, std::string_view message,
                               const Limits& limits) {
  ERROR_TRY(ValidateLine(from));
  for (const std::string& recipient : to) {
    ERROR_TRY(ValidateLine(recipient));
  }
  ERROR_TRY_ASSIGN(const HostPort at, SplitHostPort(address));
  try {
    Session session(at.host, limits);
    return session.Send(at, auth, from, to, message);
  } catch (const std::exception& e) {
    // Asio and OpenSSL report resource exhaustion by throwing.
    return error::Fail(std::string("smtp: ") + e.what());
  }
}

}  // namespace smtp
