// The SMTP client of the support request: connects (directly or through a
// proxy), greets with EHLO, logs in with AUTH LOGIN, sends one message and
// quits. Every failure is raised as CVrkSMTPException with the server's last
// reply. One connection serves one request on one thread.
#pragma once

#include <string>

#include "ui/mail/CWSocket.h"
#include "ui/mail/SMTPException.h"
#include "ui/mail/SMTPMessage.h"

// Where support mail goes and as whom it is sent.
struct SupportMailSettings {
    std::string server;
    int port = 587;
    std::u16string senderAddress;   // also the AUTH LOGIN user name
    std::u16string password;
    std::u16string supportAddress;  // the recipient of support requests
};

// The values compiled into the program.
const SupportMailSettings& ProgramMailSettings();

class CVrkSMTPConnection {
public:
    explicit CVrkSMTPConnection(SupportMailSettings settings);
    CVrkSMTPConnection(const CVrkSMTPConnection&) = delete;
    CVrkSMTPConnection& operator=(const CVrkSMTPConnection&) = delete;
    virtual ~CVrkSMTPConnection();

    void Connect();
    void Disconnect();
    void SendMessage(CVrkSMTPMessage& message);

    const std::u16string& GetLastCommandResponse() const { return m_sLastCommandResponse; }
    int GetLastCommandResponseCode() const { return m_nLastCommandResponseCode; }

    unsigned m_dwTimeout = 60000;
    int m_ProxyType = 0; // 0 direct, 1 SOCKS4, 2 SOCKS5, 3 HTTP proxy
    std::string m_sProxyServer;
    int m_nProxyPort = 1080;
    std::string m_sBindAddress;
    std::string m_sProxyUserName;
    std::string m_sProxyPassword;
    std::string m_sUserAgent;

protected:
    virtual std::string FormMailFromCommand(const std::u16string& from, int dsnTypes, bool returnFull,
                                            std::u16string& envelopeId);
    virtual void SendRcptForRecipient(int dsnTypes, const CVrkSMTPAddress& recipient);
    virtual void SendBodyPart(const CVrkSMTPBodyPart& part, bool root);
    [[nodiscard]] virtual bool ReadCommandResponse(int expected1, int expected2);
    [[nodiscard]] virtual bool ReadCommandResponse(int expected);
    // Reads one whole reply into the last reply and its code; false on a
    // time-out, a closed connection or a reply beyond the size cap.
    [[nodiscard]] virtual bool ReadResponse(size_t initialSize, size_t growBy);

private:
    void Authenticate();
    void SendText(std::string_view text);
    [[noreturn]] void Fail(unsigned code);

    SupportMailSettings m_Settings;
    CWSocket m_Socket;
    bool m_bConnected = false;
    std::u16string m_sLastCommandResponse;
    std::string m_sHeloHostname;
    int m_nLastCommandResponseCode = 0;
};
