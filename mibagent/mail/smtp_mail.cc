/*
 * Sends one mail through libesmtp and sorts the session's outcome into sent, failed, refused or
 * unknown. Mail stores the message and the data callback in file-level globals, because the
 * libesmtp callbacks registered here receive no user argument: Interact answers AUTH from the
 * message, TlsPassword answers the key prompt, and Event accepts certificate complaints, notes
 * when the data starts and notes a server without STARTTLS. Mail then reads those flags after
 * smtp_start_session returns. The body is converted to CR LF line ends into a file-level buffer
 * before the session starts.
 */
#include "mibagent/mail/smtp_mail.h"

// openssl/ssl.h before libesmtp.h: libesmtp declares smtp_starttls_set_ctx only then.
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>
#include <auth-client.h>
#include <libesmtp.h>
#include <signal.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "mibagent/mail/mail_text.h"

namespace {

// Answer to the client-key passphrase prompt of the TLS layer.
constexpr char kStarttlsPassphrase[] = "lanterns";
// The size counts the terminator, which TlsPassword copies along with the letters.
static_assert(sizeof(kStarttlsPassphrase) == 9, "an 8-letter passphrase and its terminator");

// These four are reset at the start of every Mail call and read by the callbacks during the
// session.
const EmailMessage* g_message = nullptr;
void (*g_dataSent)() = nullptr;
bool g_dataGoing = false;   // the message's data has started to go out
bool g_noStarttls = false;  // TLS required, the server offers no STARTTLS
// The body as it goes on the wire: CR LF line ends.
char g_wireBody[2 * kMailBodyChars + 1];

// An empty callback: registering it only yields the result that Mail prints.
void Monitor(const char* /*buffer*/, int /*length*/, int /*writing*/, void* /*arg*/) {}

// Each requested field gets a pointer into the message, which stays alive for the whole session; a
// request for anything other than user or password returns 0 and refuses the whole request, and 1
// means every field was filled.
int Interact(auth_client_request_t request, char** result, int fields, void* /*arg*/) {
  for (int i = 0; i < fields; ++i) {
    if (request[i].flags & AUTH_USER) {
      result[i] = const_cast<char*>(g_message->userName);
    } else if (request[i].flags & AUTH_PASS) {
      result[i] = const_cast<char*>(g_message->password);
    } else {
      return 0;
    }
  }
  return 1;
}

// Returns 0 when the buffer cannot hold the passphrase and its terminator, and otherwise the
// length without the terminator, as the prompt callback expects.
int TlsPassword(char* buffer, int size, int /*rwflag*/, void* /*arg*/) {
  if (size < static_cast<int>(sizeof(kStarttlsPassphrase))) return 0;
  std::memcpy(buffer, kStarttlsPassphrase, sizeof(kStarttlsPassphrase));
  return static_cast<int>(sizeof(kStarttlsPassphrase) - 1);
}

// Turns a certificate verification code into its constant's name for the log line; any code not
// listed prints as "rare error".
const char* VerifyErrorName(long code) {
  switch (code) {
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT: return "X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT";
    case X509_V_ERR_UNABLE_TO_GET_CRL: return "X509_V_ERR_UNABLE_TO_GET_CRL";
    case X509_V_ERR_UNABLE_TO_DECRYPT_CERT_SIGNATURE:
      return "X509_V_ERR_UNABLE_TO_DECRYPT_CERT_SIGNATURE";
    case X509_V_ERR_UNABLE_TO_DECRYPT_CRL_SIGNATURE:
      return "X509_V_ERR_UNABLE_TO_DECRYPT_CRL_SIGNATURE";
    case X509_V_ERR_UNABLE_TO_DECODE_ISSUER_PUBLIC_KEY:
      return "X509_V_ERR_UNABLE_TO_DECODE_ISSUER_PUBLIC_KEY";
    case X509_V_ERR_CERT_SIGNATURE_FAILURE: return "X509_V_ERR_CERT_SIGNATURE_FAILURE";
    case X509_V_ERR_CRL_SIGNATURE_FAILURE: return "X509_V_ERR_CRL_SIGNATURE_FAILURE";
    case X509_V_ERR_CERT_NOT_YET_VALID: return "X509_V_ERR_CERT_NOT_YET_VALID";
    case X509_V_ERR_CERT_HAS_EXPIRED: return "X509_V_ERR_CERT_HAS_EXPIRED";
    case X509_V_ERR_CRL_NOT_YET_VALID: return "X509_V_ERR_CRL_NOT_YET_VALID";
    case X509_V_ERR_CRL_HAS_EXPIRED: return "X509_V_ERR_CRL_HAS_EXPIRED";
    case X509_V_ERR_ERROR_IN_CERT_NOT_BEFORE_FIELD:
      return "X509_V_ERR_ERROR_IN_CERT_NOT_BEFORE_FIELD";
    case X509_V_ERR_ERROR_IN_CERT_NOT_AFTER_FIELD:
      return "X509_V_ERR_ERROR_IN_CERT_NOT_AFTER_FIELD";
    case X509_V_ERR_ERROR_IN_CRL_LAST_UPDATE_FIELD:
      return "X509_V_ERR_ERROR_IN_CRL_LAST_UPDATE_FIELD";
    case X509_V_ERR_ERROR_IN_CRL_NEXT_UPDATE_FIELD:
      return "X509_V_ERR_ERROR_IN_CRL_NEXT_UPDATE_FIELD";
    case X509_V_ERR_OUT_OF_MEM: return "X509_V_ERR_OUT_OF_MEM";
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT: return "X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT";
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN: return "X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN";
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
      return "X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY";
    case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
      return "X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE";
    case X509_V_ERR_CERT_CHAIN_TOO_LONG: return "X509_V_ERR_CERT_CHAIN_TOO_LONG";
    case X509_V_ERR_CERT_REVOKED: return "X509_V_ERR_CERT_REVOKED";
    case X509_V_ERR_INVALID_CA: return "X509_V_ERR_INVALID_CA";
    case X509_V_ERR_PATH_LENGTH_EXCEEDED: return "X509_V_ERR_PATH_LENGTH_EXCEEDED";
    case X509_V_ERR_INVALID_PURPOSE: return "X509_V_ERR_INVALID_PURPOSE";
    case X509_V_ERR_CERT_UNTRUSTED: return "X509_V_ERR_CERT_UNTRUSTED";
    case X509_V_ERR_CERT_REJECTED: return "X509_V_ERR_CERT_REJECTED";
    default: return "rare error";
  }
}

// Certificates are reported and accepted: sites use self-made ones.
void Event(smtp_session_t /*session*/, int event, void* arg, ...) {
  // Each event passes its own arguments after arg, so each case reads them in the order that event
  // supplies them, and reads nothing for events that pass none.
  va_list args;
  va_start(args, arg);
  switch (event) {
    case SMTP_EV_WEAK_CIPHER: {
      const int bits = va_arg(args, int);
      int* ok = va_arg(args, int*);
      std::printf("SMTP_EV_WEAK_CIPHER, bits=%d - accepted.\n", bits);
      *ok = 1;
      break;
    }
    case SMTP_EV_STARTTLS_OK: std::printf("SMTP_EV_STARTTLS_OK - TLS started here."); break;
    case SMTP_EV_INVALID_PEER_CERTIFICATE: {
      const long code = va_arg(args, long);
      int* ok = va_arg(args, int*);
      std::printf("SMTP_EV_INVALID_PEER_CERTIFICATE: %ld: %s\n", code, VerifyErrorName(code));
      *ok = 1;
      break;
    }
    case SMTP_EV_NO_PEER_CERTIFICATE: {
      int* ok = va_arg(args, int*);
      std::printf("SMTP_EV_NO_PEER_CERTIFICATE - accepted.");
      *ok = 1;
      break;
    }
    case SMTP_EV_WRONG_PEER_CERTIFICATE: {
      int* ok = va_arg(args, int*);
      std::printf("SMTP_EV_WRONG_PEER_CERTIFICATE - accepted.");
      *ok = 1;
      break;
    }
    case SMTP_EV_NO_CLIENT_CERTIFICATE: {
      int* ok = va_arg(args, int*);
      std::printf("SMTP_EV_NO_CLIENT_CERTIFICATE - accepted.");
      *ok = 1;
      break;
    }
    // The flag latches on the first data event, so dataSent is called at most once per session
    // even if the event repeats.
    case SMTP_EV_MESSAGEDATA:
      // From here on a lost answer leaves the mail's fate unknown.
      if (!g_dataGoing) {
        g_dataGoing = true;
        if (g_dataSent != nullptr) g_dataSent();
      }
      break;
    // Mail checks this flag before anything else, so a server without STARTTLS is reported as
    // that, whatever the session returned.
    case SMTP_EV_EXTNA_STARTTLS: g_noStarttls = true; break;
    case SMTP_EV_CONNECT:
    case SMTP_EV_MAILSTATUS:
    case SMTP_EV_RCPTSTATUS:
    case SMTP_EV_MESSAGESENT:
    case SMTP_EV_DISCONNECT: break;
    default: std::printf("Got event: %d - ignored.\n", event); break;
  }
  va_end(args);
}

// The server's reply text goes into log lines: one line of printable characters.
void Printable(char* out, size_t size, const char* text) {
  size_t n = 0;
  for (const char* p = text != nullptr ? text : ""; *p != '\0' && n + 1 < size; ++p) {
    const unsigned char c = static_cast<unsigned char>(*p);
    if (c == '\r' || c == '\n') break;
    out[n++] = c >= 0x20 && c < 0x7f ? static_cast<char>(c) : '?';
  }
  out[n] = '\0';
}

void PrintRecipient(smtp_recipient_t recipient, const char* mailbox, void* /*arg*/) {
  const smtp_status_t* status = smtp_recipient_status(recipient);
  std::printf("%s: %d %s", mailbox, status->code, status->text != nullptr ? status->text : "");
}

}  // namespace

// Resets the globals first, so flags left from an earlier call cannot leak into this outcome.
int Mail(const EmailMessage& message, char* why, size_t whySize, void (*dataSent)()) {
  g_message = &message;
  g_dataSent = dataSent;
  g_dataGoing = false;
  g_noStarttls = false;
  auth_client_init();
  smtp_session_t session = smtp_create_session();
  smtp_message_t mail = smtp_add_message(session);
  // Enabled means required: a server without STARTTLS would get the password in clear.
  smtp_starttls_enable(session, message.tlsEnable == 1 ? Starttls_REQUIRED : Starttls_DISABLED);
  // libesmtp reads the session tickets a TLS 1.3 server sends after the handshake as a
  // broken reply and drops the mail (most attempts fail): TLS 1.2 at most. The context
  // lives until the mail's process ends, right after this call.
  if (message.tlsEnable == 1) {
    // If the context cannot be made, no context is set and the session goes ahead without the
    // version cap.
    SSL_CTX* tls = SSL_CTX_new(TLS_client_method());
    if (tls != nullptr) {
      SSL_CTX_set_max_proto_version(tls, TLS1_2_VERSION);
      smtp_starttls_set_ctx(session, tls);
    }
  }
  const int monitor = smtp_set_monitorcb(session, Monitor, nullptr, 2);
  std::printf("%s smtp_set_monitorcb()=%d, '%s' session %p\n\r", "Mail()", monitor,
              message.serverName, static_cast<void*>(session));
  // The override flag lets these limits apply even where they fall below the RFC minimum, and
  // their sum bounds how long the session can block.
  smtp_set_timeout(session, Timeout_GREETING | Timeout_OVERRIDE_RFC2822_MINIMUM, kSmtpGreetingMs);
  smtp_set_timeout(session, Timeout_ENVELOPE | Timeout_OVERRIDE_RFC2822_MINIMUM, kSmtpReplyMs);
  smtp_set_timeout(session, Timeout_DATA | Timeout_OVERRIDE_RFC2822_MINIMUM, kSmtpReplyMs);
  smtp_set_timeout(session, Timeout_TRANSFER | Timeout_OVERRIDE_RFC2822_MINIMUM, kSmtpTransferMs);
  smtp_set_timeout(session, Timeout_DATA2 | Timeout_OVERRIDE_RFC2822_MINIMUM, kSmtpEndOfDataMs);
  // Without this, a write to a socket the server has closed would end the process with SIGPIPE
  // instead of returning an error.
  signal(SIGPIPE, SIG_IGN);

  // The 8 extra bytes hold the colon, a port of up to five digits and the terminator, for example
  // "mail.site.test:25".
  char server[kMailFieldChars + 8];
  std::snprintf(server, sizeof(server), "%s:%d", message.serverName, message.serverPort);
  smtp_set_server(session, server);

  // The context is always created and always destroyed, but it is attached to the session only
  // when authEnable is set.
  auth_context_t authContext = auth_create_context();
  auth_set_mechanism_flags(authContext, AUTH_PLUGIN_PLAIN, 0);
  auth_set_interact_cb(authContext, Interact, nullptr);
  smtp_starttls_set_password_cb(TlsPassword, nullptr);
  smtp_set_eventcb(session, Event, nullptr);
  if (message.authEnable != 0) smtp_auth_set_context(session, authContext);

  smtp_set_reverse_path(mail, message.fromAddress);
  smtp_set_header(mail, "To", nullptr, message.toHeader);
  smtp_set_header_option(mail, "To", Hdr_OVERRIDE, 1);
  smtp_set_header(mail, "From", nullptr, message.fromAddress);
  smtp_set_header(mail, "Subject", message.subject);
  smtp_set_header_option(mail, "Subject", Hdr_OVERRIDE, 1);
  // libesmtp sends the text as it is: the line ends must already be CR LF.
  ToSmtpLines(g_wireBody, sizeof(g_wireBody), message.body);
  smtp_set_message_str(mail, g_wireBody);
  // Unset recipient slots are skipped, so only configured addresses receive the mail.
  for (const char* recipient : message.to) {
    if (MailRecipientSet(recipient)) smtp_add_recipient(mail, recipient);
  }

  int result = kSmtpSent;
  const bool ran = smtp_start_session(session) != 0;
  // Of the outcomes, missing STARTTLS is checked first, then a failed session, then the server's
  // last reply code.
  if (g_noStarttls) {
    std::snprintf(why, whySize, "offers no STARTTLS, TLS required: nothing sent");
    result = kSmtpFailed;
  } else if (!ran) {
    char text[128];
    const char* reason = smtp_strerror(smtp_errno(), text, sizeof(text));
    if (reason == nullptr) reason = "session failed";
    // Once the data has started, a failed session cannot tell whether the server stored the mail,
    // so it counts as unknown rather than failed.
    if (g_dataGoing) {
      std::snprintf(why, whySize, "no answer to the mail's data (%s)", reason);
      result = kSmtpUnknown;
    } else {
      std::snprintf(why, whySize, "%s", reason);
      result = kSmtpFailed;
    }
  } else {
    const smtp_status_t* status = smtp_message_transfer_status(mail);
    const int code = status->code;
    char said[80];
    Printable(said, sizeof(said), status->text);
    std::printf("%d %s", code, said);
    smtp_enumerate_recipients(mail, PrintRecipient, nullptr);
    // 250 means sent, 550 refused, 451 failed; any other code, such as the 354 that comes before
    // the data, is unknown once data went out and failed otherwise.
    if (code >= 200 && code <= 299) {
      result = kSmtpSent;
    } else if (code >= 500 && code <= 599) {
      std::snprintf(why, whySize, "refused %d %s", code, said);
      result = kSmtpRefused;
    } else if (code >= 400 && code <= 499) {
      std::snprintf(why, whySize, "server answered %d %s", code, said);
      result = kSmtpFailed;
    } else if (g_dataGoing) {
      // The last reply seen is the 354 before the data: the end of it was not answered.
      std::snprintf(why, whySize, "no answer to the end of the data within %ld s",
                    kSmtpEndOfDataMs / 1000);
      result = kSmtpUnknown;
    } else {
      std::snprintf(why, whySize, "no usable answer (last %d %s)", code, said);
      result = kSmtpFailed;
    }
  }
  // The session, the auth context and the auth client are released on every path, after the
  // outcome has been chosen.
  smtp_destroy_session(session);
  auth_destroy_context(authContext);
  auth_client_exit();
  return result;
}
