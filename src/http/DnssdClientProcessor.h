// The DNS-SD announcement of one DAAP share: a processor whose one worker
// registers the share and then handles the service's replies until it is
// told to stop. It lives as the child processor of its share's server.
//
// Thread rule: the registration is made, used and polled on the worker only;
// it is released (which withdraws the share) after the worker has been
// joined, never while the worker may still be inside ProcessResult.
#pragma once

#include <memory>

#include "XmlBindingH.h"
#include "foundation/Processor.h"
#include "http/ShareRegistrar.h"

class DnssdClientProcessor : public Processor {
public:
    DnssdClientProcessor(const Peer& peer, int port, std::shared_ptr<ShareRegistrar> registrar);
    ~DnssdClientProcessor() override;

    void Shutdown() override;
    // Joins the worker, then withdraws the share.
    bool WaitForShutdown() override;
    bool Process(int threadIndex) override;

    // The record this share is announced with: this machine only (the
    // loopback interface), or every interface while "Bonjour Broadcast" is on.
    DaapShareRecord MakeRecord() const;

private:
    Peer _peer;
    int _port;
    std::shared_ptr<ShareRegistrar> _registrar;
    std::unique_ptr<ShareRegistration> _registration;
};
