// The support mail message: addresses, subject, header values and a tree of
// body parts. The message renders the header block; each part renders its
// MIME header, body and closing boundary. Text is UTF-16 and becomes 8-bit
// bytes per the part's charset label when rendered.
#pragma once

#include <ctime>
#include <memory>
#include <string>
#include <vector>

class CVrkSMTPAddress {
public:
    CVrkSMTPAddress() = default;
    CVrkSMTPAddress(std::u16string name, std::u16string address)
        : m_sFriendlyName(std::move(name)), m_sEmailAddress(std::move(address))
    {
    }
    // "Name <address>", "address (Name)" or a bare address.
    static CVrkSMTPAddress Parse(std::u16string_view text);
    // The address alone, or the encoded name followed by "<address>".
    std::string Format(std::u16string_view charset) const;

    std::u16string m_sFriendlyName;
    std::u16string m_sEmailAddress;
};

class CVrkSMTPBodyPart {
public:
    CVrkSMTPBodyPart();
    CVrkSMTPBodyPart(const CVrkSMTPBodyPart& other);
    CVrkSMTPBodyPart& operator=(const CVrkSMTPBodyPart& other);
    virtual ~CVrkSMTPBodyPart();

    // Stores the text with every line ended by CR LF; a text/plain part.
    void SetText(std::u16string_view text);
    // An application/octet-stream attachment titled by the path's file name.
    bool SetFilename(std::u16string_view path);

    [[nodiscard]] bool GetHeader(std::string& out) const;
    // False when the attachment cannot be read whole or is larger than the
    // maximum attachment size (errno EINVAL then).
    [[nodiscard]] bool GetBody(std::string& out) const;
    [[nodiscard]] bool GetFooter(std::string& out) const;

    int AddChild(const CVrkSMTPBodyPart& child);
    void RemoveChild(int index);
    CVrkSMTPBodyPart* FindChild(std::u16string_view contentType);
    int GetNumberOfChildBodyParts() const { return int(m_ChildBodyParts.size()); }
    CVrkSMTPBodyPart& GetChild(int index) { return *m_ChildBodyParts[size_t(index)]; }
    const CVrkSMTPBodyPart& GetChild(int index) const { return *m_ChildBodyParts[size_t(index)]; }

    std::u16string m_sFilename;
    std::u16string m_sTitle;
    std::u16string m_sContentType = u"text/plain";
    std::u16string m_sCharset = u"iso-8859-1";
    std::u16string m_sContentBase;
    std::u16string m_sContentID;
    std::u16string m_sContentLocation;
    std::u16string m_sText;
    std::vector<std::unique_ptr<CVrkSMTPBodyPart>> m_ChildBodyParts;
    CVrkSMTPBodyPart* m_pParentBodyPart = nullptr;
    std::u16string m_sBoundary;
    bool m_bQuotedPrintable = true;
    bool m_bBase64 = false;
    unsigned m_dwMaxAttachmentSize = 52428800;
};

class CVrkSMTPMessage {
public:
    CVrkSMTPMessage() = default;
    CVrkSMTPMessage(CVrkSMTPMessage&&) = default;
    CVrkSMTPMessage& operator=(CVrkSMTPMessage&&) = default;
    virtual ~CVrkSMTPMessage() = default;

    int AddRecipient(const CVrkSMTPAddress& address);
    // 0 To, 1 Cc, 2 Bcc; other kinds 0.
    int GetRecipientCount(int kind) const;
    void AddTextBody(std::u16string_view text);
    void SetMime(bool mime);
    int AddBodyPart(const CVrkSMTPBodyPart& part);
    virtual std::string GetHeader();

    CVrkSMTPAddress m_From;
    std::u16string m_sSubject;
    std::u16string m_sXMailer = u"Vizirivo Zivav SMTP Client";
    CVrkSMTPAddress m_ReplyTo;
    CVrkSMTPBodyPart m_RootPart;
    int m_Priority = 0;
    bool m_bDSNReturnFull = false;
    int m_DSNTypes = -1;
    std::u16string m_sENVID;
    std::vector<std::unique_ptr<CVrkSMTPAddress>> m_ToRecipients;
    std::vector<std::unique_ptr<CVrkSMTPAddress>> m_CCRecipients;
    std::vector<std::unique_ptr<CVrkSMTPAddress>> m_BCCRecipients;
    std::vector<std::u16string> m_CustomHeaders;
    bool m_bMime = false;
};

// "%a, %d %b %Y %H:%M:%S " of a local time, English names.
std::u16string FormatMailDate(const std::tm& local);
// "+0530" / "-0330" for an offset from UTC in minutes.
std::u16string FormatZone(int offsetMinutes);
