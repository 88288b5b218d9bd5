package org.otpcli;

/**
 * An argument refused before anything was sent: a null text, identity form or authentication
 * level, or a builder setting missing (P001), an OTP out of range (P002), an identity of the wrong
 * form (P003), a text holding NUL (J001), a value refused (J002): a configuration text the library
 * refused, a port outside 1 to 65535, a text of more than {@code Integer.MAX_VALUE - 8} bytes of
 * UTF-8.
 */
public class OtpArgumentException extends OtpException {
    private static final long serialVersionUID = 1L;

    OtpArgumentException(String code, String message) {
        super(code, message);
    }
}
