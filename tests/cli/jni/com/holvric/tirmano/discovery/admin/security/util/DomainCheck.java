package com.holvric.tirmano.discovery.admin.security.util;

/** Calls every native of libdomainjni and prints what each gives; the arguments are domains to look up. */
public class DomainCheck {
    public static void main(String[] args) {
        System.out.println("getDCName: " + DCUtil.getDCName());
        System.out.println("getDNAddress: " + DCUtil.getDNAddress());
        System.out.println("getDCSiteName: " + DCUtil.getDCSiteName());
        System.out.println("getDCForestName: " + DCUtil.getDCForestName());
        System.out.println("getAddressOfDomain(null): " + DCUtil.getAddressOfDomain(null));
        for (String domain : args) {
            System.out.println("getAddressOfDomain(" + domain + "): " + DCUtil.getAddressOfDomain(domain));
        }
    }
}
