// Shares announced through the DNS-SD client library's dns_sd interface
// (on Linux: the compatibility library over the system's mDNS daemon).
#include "http/ShareRegistrar.h"

#include "foundation/TpnLog.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstdlib>
#include <dns_sd.h>

namespace {

// Called from inside DNSServiceProcessResult, on the thread that calls it, once for each reply
// about the registration; it only logs the outcome.
void DNSSD_API dnssdRegisterReply(DNSServiceRef, DNSServiceFlags, DNSServiceErrorType errorCode, const char* name,
                                  const char* regtype, const char* domain, void*)
{
    TPN_LOG(TPN_INFO, "mDNS client got a reply for %s.%s%s: ", name, regtype, domain);
    if (errorCode == kDNSServiceErr_NoError) {
        TPN_LOG(TPN_INFO, "mDNS client: name now registered and active");
    } else if (errorCode == kDNSServiceErr_NameConflict) {
        TPN_LOG(TPN_ERROR, "mDNS client: name in use, please choose another");
        TPN_ASSERT(!(errorCode == kDNSServiceErr_NameConflict));
    } else {
        TPN_LOG(TPN_ERROR, "mDNS client Error %d", static_cast<int>(errorCode));
    }
}

// Owns one service reference. Destroying it deallocates the reference, which ends the
// announcement.
class DnssdRegistration : public ShareRegistration {
public:
    explicit DnssdRegistration(DNSServiceRef serviceRef) : _serviceRef(serviceRef) {}
    ~DnssdRegistration() override { DNSServiceRefDeallocate(_serviceRef); }

    // The worker polls this descriptor so that it calls ProcessResult only when a reply is
    // waiting, because DNSServiceProcessResult blocks until one can be read.
    int Socket() override { return DNSServiceRefSockFD(_serviceRef); }
    int ProcessResult() override { return DNSServiceProcessResult(_serviceRef); }

private:
    DNSServiceRef _serviceRef;
};

class DnssdShareRegistrar : public ShareRegistrar {
public:
    // The third argument 0 keeps any value already set in the environment.
    DnssdShareRegistrar()
    {
        // The compatibility library warns on stderr at every use otherwise.
        setenv("AVAHI_COMPAT_NOWARN", "1", 0);
    }

    std::unique_ptr<ShareRegistration> Register(const DaapShareRecord& record) override
    {
        char txtBuffer[256];
        TXTRecordRef txt;
        // The TXT record is built in this 256-byte stack buffer. An entry that no longer fits is
        // refused and logged, just like an overlong one.
        TXTRecordCreate(&txt, sizeof(txtBuffer), txtBuffer);
        for (const auto& [key, value] : record.txt) {
            // A value longer than an entry may be makes the record refuse it.
            if (TXTRecordSetValue(&txt, key.c_str(), static_cast<uint8_t>(std::min<size_t>(value.size(), 255)),
                                  value.data()) != kDNSServiceErr_NoError)
                TPN_LOG(TPN_ERROR, "TXT entry <%s> left out", key.c_str());
        }
        DNSServiceRef serviceRef = nullptr;
        // Interface index 0 announces the share on every interface. The empty domain and the null
        // host leave both to the service's defaults. The port must be in network byte order, hence
        // htons.
        DNSServiceErrorType error =
            DNSServiceRegister(&serviceRef, 0, record.interfaceIndex, record.serviceName.c_str(), "_daap._tcp", "",
                               nullptr, htons(record.port), TXTRecordGetLength(&txt), TXTRecordGetBytesPtr(&txt),
                               dnssdRegisterReply, nullptr);
        // Released on success and on failure alike, before any reference is handed out.
        TXTRecordDeallocate(&txt);
        if (error != kDNSServiceErr_NoError) {
            TPN_LOG(TPN_ERROR, "DNSServiceRegister returned %d", static_cast<int>(error));
            return nullptr;
        }
        return std::make_unique<DnssdRegistration>(serviceRef);
    }
};

} // namespace

// Shared, because each share's DnssdClientProcessor keeps a pointer to the registrar.
std::shared_ptr<ShareRegistrar> makeDnssdShareRegistrar()
{
    return std::make_shared<DnssdShareRegistrar>();
}
