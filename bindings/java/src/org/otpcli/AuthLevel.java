package org.otpcli;

/** Authentication level of {@link OtpClient#authenticate}, sent as its digit. */
public enum AuthLevel {
    /** Level 1. */
    LEVEL_1(1),
    /** Level 2. */
    LEVEL_2(2);

    private final int value;

    AuthLevel(int value) {
        this.value = value;
    }

    /** The value the library's C interface takes. */
    int value() {
        return value;
    }
}
