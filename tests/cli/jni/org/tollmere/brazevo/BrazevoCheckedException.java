package org.tollmere.brazevo;

/** The general failure the shared-memory natives raise (a test stand-in for the caller's class). */
public class BrazevoCheckedException extends Exception {
    public BrazevoCheckedException(String message) {
        super(message);
    }
}
