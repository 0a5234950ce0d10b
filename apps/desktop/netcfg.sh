#!/bin/sh
# Network findings for a support request: the machine's addresses, routes
# and resolver, written to netcfg.log in the folder it is run in. Each tool
# may be missing; what is found is written.
{
    echo "Network configuration"
    echo "---------------------"
    echo "Addresses:"
    ip -brief link show 2>/dev/null && ip -brief address show 2>/dev/null || ifconfig -a 2>/dev/null
    echo "Routes:"
    ip route show 2>/dev/null || route -n 2>/dev/null
    echo "Resolver:"
    grep -v '^#' /etc/resolv.conf 2>/dev/null
} > netcfg.log
