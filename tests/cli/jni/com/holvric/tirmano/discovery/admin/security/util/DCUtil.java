package com.holvric.tirmano.discovery.admin.security.util;

/** The native methods of libdomainjni, declared as their caller declares them. */
public class DCUtil {
    static {
        System.loadLibrary("domainjni");
    }

    public static native String getDCName();
    public static native String getDNAddress();
    public static native String getDCSiteName();
    public static native String getDCForestName();
    public static native String getAddressOfDomain(String domain);
}
