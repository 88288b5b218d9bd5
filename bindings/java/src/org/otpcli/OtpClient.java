package org.otpcli;

import java.io.InterruptedIOException;
import java.io.UncheckedIOException;
import java.lang.ref.Cleaner;
import java.lang.ref.Reference;
import java.nio.file.Path;
import java.util.Objects;
import java.util.concurrent.locks.ReentrantLock;

/**
 * A client of the OTP service: one native client of the otpcli library, configured once by its
 * {@link Builder}, with one method per request.
 *
 * <pre>{@code
 * try (OtpClient client = OtpClient.builder()
 *         .port(9100).site("MYSITE").keyMaterial(key).build()) {
 *     client.authenticate("8505031234565", IdentityForm.NUMBER, 123456, AuthLevel.LEVEL_1, null);
 * } catch (OtpRefusedException e) {
 *     // the service said no: e.getCode(), e.getResultMessage()
 * }
 * }</pre>
 *
 * <p>A request returns normally when the service answered "0000" and throws an {@link
 * OtpException} otherwise. Text limits count bytes of code page 949 (a Korean character takes two);
 * a character that code page lacks is sent as '?'.
 *
 * <p>Threads: the requests of one client are serialised: a second thread waits until the first
 * one's request (and the reading of its result) is done. {@link Thread#interrupt} ends that wait:
 * the request is not sent, and the method throws an {@link UncheckedIOException} whose cause is an
 * {@link InterruptedIOException} with nothing transferred, leaving the thread's interrupt status
 * set (a thread that is interrupted already when it calls is refused the same way). A request
 * that has begun its exchange runs to its end. The getters ({@link #port}, {@link #host}, {@link
 * #connectTimeout}, {@link #toString}) never wait for a request. Clients are independent: many
 * clients on many threads run their requests in parallel. A web application keeps one client per
 * thread or a pool of them.
 *
 * <p>{@link #close()} releases the native client at once, wiping the key material it holds. A
 * client that is never closed is released by a {@link Cleaner} only once the collector has found
 * it unreachable; until then its native memory (about two kilobytes) and its key material stay.
 * The collector does not see that memory, so the binding asks for a collection when more than
 * 10,000 such clients are alive (or twice as many as after the last collection it asked for).
 * Closing every client spares the application those collections and keeps the key material no
 * longer than needed. Any use of a closed client throws {@link IllegalStateException}.
 */
public final class OtpClient implements AutoCloseable {
    /** Connect time limit of a new client, in one-second waits. */
    public static final int DEFAULT_CONNECT_TIMEOUT = 5;

    private static final Cleaner CLEANER = Cleaner.create();

    /**
     * Guards hostReader: a native client of the binding's own, made on first use, that reads the
     * host the whole process shares, so that host() never waits for a client's request.
     */
    private static final Object HOST_READER = new Object();

    private static long hostReader;

    /** Gives the native client to one request at a time. */
    private final ReentrantLock lock = new ReentrantLock();
    private final Handle handle;
    private final Cleaner.Cleanable cleanable;
    // The configuration as the native client holds it, read without waiting for a request.
    private final int port;
    private final String siteId;
    private final int connectTimeout;

    /**
     * The native client, apart from the Java object so that the Cleaner can release it once the
     * object is unreachable. Released at most once.
     */
    static final class Handle implements Runnable {
        private long address;

        Handle(long address) {
            this.address = address;
            NativeClients.added();
        }

        @Override
        public synchronized void run() {
            if (address != 0) {
                Native.destroy(address);
                address = 0;
                NativeClients.released();
            }
        }

        synchronized long address() {
            if (address == 0) {
                throw new IllegalStateException("the OtpClient is closed");
            }
            return address;
        }

        synchronized boolean isClosed() {
            return address == 0;
        }
    }

    /** A request on the native client; returns the C interface's status. */
    @FunctionalInterface
    private interface Request {
        int send(long handle);
    }

    private OtpClient(int port, String siteId, byte[] site, byte[] keyMaterial, int timeout) {
        NativeLibrary.ensureLoaded();
        handle = new Handle(Native.create());
        cleanable = CLEANER.register(this, handle);
        boolean configured = false;
        try {
            final long h = handle.address();
            statusOnly(
                    Native.init(h, port, site, keyMaterial),
                    "the site identifier or the key material is over 32 bytes of code page 949,"
                            + " or not well-formed UTF-8");
            statusOnly(Native.setConnectTimeout(h, timeout), "the library refused the timeout");
            this.port = Native.port(h);
            this.connectTimeout = Native.connectTimeout(h);
            this.siteId = siteId;
            configured = true;
        } finally {
            if (!configured) {
                cleanable.clean();
            }
        }
    }

    /**
     * A builder for a client; port, site and key material are required.
     *
     * @return a new builder with nothing set
     */
    public static Builder builder() {
        return new Builder();
    }

    /**
     * Loads libotpcli_jni from an absolute path, before the first client; without this call (or the
     * system property {@code org.otpcli.library}) it is loaded by name from {@code
     * java.library.path}. The library is loaded once per JVM: a second call with the same path does
     * nothing, one with another path throws {@link IllegalStateException}.
     *
     * @param file the absolute path of libotpcli_jni.so
     * @throws IllegalArgumentException when the path is not absolute
     * @throws IllegalStateException when the library is loaded from another path already
     */
    public static void loadLibrary(Path file) {
        NativeLibrary.load(Objects.requireNonNull(file, "file"));
    }

    /**
     * The running library's version.
     *
     * @return the version, such as "1.1.0"
     */
    public static String libraryVersion() {
        NativeLibrary.ensureLoaded();
        return Texts.decode(Native.versionString());
    }

    /**
     * The 40-character lower-case SHA-1 hex text of text (converted to code page 949 first): the
     * identity text of a resident registration number, for {@link IdentityForm#IDENTITY_TEXT}.
     *
     * @param text the text to hash
     * @return the 40 hex characters
     * @throws OtpArgumentException P001 for a null text, J001 for one holding NUL, J002 for one
     *     the library refuses
     */
    public static String hashValue(String text) {
        NativeLibrary.ensureLoaded();
        if (text == null) {
            throw OtpException.of("P001", "the text to hash is null");
        }
        final byte[] utf8 = Texts.encode(text);
        try {
            final byte[] hash = Native.hashValue(utf8);
            if (hash == null) {
                throw new OtpArgumentException(
                        OtpException.VALUE_REFUSED, "the library refused the text");
            }
            return Texts.decode(hash);
        } finally {
            Texts.wipe(utf8);
        }
    }

    /**
     * Replaces the primary and backup server host names (host name or dotted IPv4 address) for the
     * whole process and returns to the primary.
     *
     * @param primary the server tried first
     * @param backup the server tried after five failed connects in a row
     * @throws OtpArgumentException P001 for a null name, J001 for one holding NUL, J002 for an
     *     empty one or one over 255 bytes
     */
    public static void setServerHosts(String primary, String backup) {
        NativeLibrary.ensureLoaded();
        if (primary == null || backup == null) {
            throw OtpException.of("P001", "a server host name is null");
        }
        statusOnly(
                Native.setServerHosts(Texts.encode(primary), Texts.encode(backup)),
                "a server host name is empty or over 255 bytes");
    }

    /**
     * Asks the service to issue an OTP to the subscriber with this resident registration number.
     *
     * @param number the resident registration number (its check digit is tested)
     * @param codeText its first three bytes are sent
     * @param valueText at most eleven bytes are sent
     * @throws OtpException when the service did not answer "0000", by kind (see the class)
     * @throws UncheckedIOException when the thread was interrupted before the request was sent
     */
    public void issue(String number, String codeText, String valueText) {
        final byte[] u = Texts.encode(number);
        final byte[] c = Texts.encode(codeText);
        final byte[] v = Texts.encode(valueText);
        try {
            send(h -> Native.issue(h, u, c, v));
        } finally {
            Texts.wipe(u, c, v);
            Reference.reachabilityFence(this);
        }
    }

    /**
     * Asks the service to issue the subscriber's OTP again.
     *
     * @param userId the subscriber, in the form that form names
     * @param form how userId names the subscriber
     * @param codeText its first three bytes are sent
     * @param valueText at most eleven bytes are sent
     * @throws OtpException when the service did not answer "0000", by kind (see the class); P001
     *     for a null form
     * @throws UncheckedIOException when the thread was interrupted before the request was sent
     */
    public void reissue(String userId, IdentityForm form, String codeText, String valueText) {
        final int f = valueOf(form);
        final byte[] u = Texts.encode(userId);
        final byte[] c = Texts.encode(codeText);
        final byte[] v = Texts.encode(valueText);
        try {
            send(h -> Native.reissue(h, u, f, c, v));
        } finally {
            Texts.wipe(u, c, v);
            Reference.reachabilityFence(this);
        }
    }

    /**
     * Asks whether the service is available for the subscriber with this number.
     *
     * @param number the subscriber: its number is tested unless form is {@link
     *     IdentityForm#IDENTITY_TEXT}
     * @param form how number names the subscriber
     * @param codeText its first three bytes are sent
     * @param valueText at most eleven bytes are sent
     * @throws OtpException when the service did not answer "0000", by kind (see the class); P001
     *     for a null form
     * @throws UncheckedIOException when the thread was interrupted before the request was sent
     */
    public void check(String number, IdentityForm form, String codeText, String valueText) {
        final int f = valueOf(form);
        final byte[] u = Texts.encode(number);
        final byte[] c = Texts.encode(codeText);
        final byte[] v = Texts.encode(valueText);
        try {
            send(h -> Native.check(h, u, f, c, v));
        } finally {
            Texts.wipe(u, c, v);
            Reference.reachabilityFence(this);
        }
    }

    /**
     * Asks whether the service is available for an additional service.
     *
     * @param codeText its first three bytes are sent
     * @param valueText at most eleven bytes are sent
     * @throws OtpException when the service did not answer "0000", by kind (see the class)
     * @throws UncheckedIOException when the thread was interrupted before the request was sent
     */
    public void checkAdditionalService(String codeText, String valueText) {
        final byte[] c = Texts.encode(codeText);
        final byte[] v = Texts.encode(valueText);
        try {
            send(h -> Native.addsvcCheck(h, c, v));
        } finally {
            Texts.wipe(c, v);
            Reference.reachabilityFence(this);
        }
    }

    /**
     * Asks the service to verify the OTP that the subscriber entered.
     *
     * @param userId the subscriber, in the form that form names
     * @param form how userId names the subscriber
     * @param otpValue the OTP, 0 to 9,999,999
     * @param level the authentication level
     * @param extraText at most 20 bytes are sent; may be null
     * @throws OtpException when the service did not answer "0000", by kind (see the class); P001
     *     for a null form or level
     * @throws UncheckedIOException when the thread was interrupted before the request was sent
     */
    public void authenticate(
            String userId, IdentityForm form, int otpValue, AuthLevel level, String extraText) {
        final int f = valueOf(form);
        final int l = valueOf(level);
        final byte[] u = Texts.encode(userId);
        final byte[] x = Texts.encode(extraText);
        try {
            send(h -> Native.auth(h, u, f, otpValue, l, x));
        } finally {
            Texts.wipe(u, x);
            Reference.reachabilityFence(this);
        }
    }

    /**
     * Joins the subscriber to the service.
     *
     * @param userId the subscriber, in the form that form names
     * @param form how userId names the subscriber
     * @throws OtpException when the service did not answer "0000", by kind (see the class); P001
     *     for a null form
     * @throws UncheckedIOException when the thread was interrupted before the request was sent
     */
    public void join(String userId, IdentityForm form) {
        membership(userId, form, 0);
    }

    /**
     * Closes the subscriber's membership.
     *
     * @param userId the subscriber, in the form that form names
     * @param form how userId names the subscriber
     * @throws OtpException when the service did not answer "0000", by kind (see the class); P001
     *     for a null form
     * @throws UncheckedIOException when the thread was interrupted before the request was sent
     */
    public void closeMembership(String userId, IdentityForm form) {
        membership(userId, form, 1);
    }

    /**
     * Resets the subscriber's authentication-error count (and with it a lock).
     *
     * @param userId the subscriber, in the form that form names
     * @param form how userId names the subscriber
     * @throws OtpException when the service did not answer "0000", by kind (see the class); P001
     *     for a null form
     * @throws UncheckedIOException when the thread was interrupted before the request was sent
     */
    public void resetAuthErrors(String userId, IdentityForm form) {
        membership(userId, form, 2);
    }

    /**
     * The service port this client was built with.
     *
     * @return the TCP port
     * @throws IllegalStateException when the client is closed
     */
    public int port() {
        try {
            handle.address();
            return port;
        } finally {
            Reference.reachabilityFence(this);
        }
    }

    /**
     * The connect time limit.
     *
     * @return the limit in one-second waits
     * @throws IllegalStateException when the client is closed
     */
    public int connectTimeout() {
        try {
            handle.address();
            return connectTimeout;
        } finally {
            Reference.reachabilityFence(this);
        }
    }

    /**
     * Host name of the server that took the last successful connection (the primary before any).
     * The servers are the whole process's, so this is the process's current server.
     *
     * @return the host name or address
     * @throws IllegalStateException when the client is closed
     */
    public String host() {
        try {
            handle.address();
            synchronized (HOST_READER) {
                if (hostReader == 0) {
                    hostReader = Native.create();
                }
                return Texts.decode(Native.host(hostReader));
            }
        } finally {
            Reference.reachabilityFence(this);
        }
    }

    /**
     * The client's configuration, without the key material.
     *
     * @return for instance {@code OtpClient[port=9100, site=MYSITE, connectTimeout=5]}, or {@code
     *     OtpClient[port=9100, site=MYSITE, closed]}
     */
    @Override
    public String toString() {
        try {
            final String state =
                    handle.isClosed() ? "closed" : "connectTimeout=" + connectTimeout;
            return "OtpClient[port=" + port + ", site=" + siteId + ", " + state + "]";
        } finally {
            Reference.reachabilityFence(this);
        }
    }

    /**
     * Releases the native client, wiping the key material it holds; waits for a request in flight
     * on another thread. Later calls on this client throw. Closing twice is harmless.
     */
    @Override
    public void close() {
        lock.lock();
        try {
            cleanable.clean();
        } finally {
            lock.unlock();
        }
    }

    private void membership(String userId, IdentityForm form, int which) {
        final int f = valueOf(form);
        final byte[] u = Texts.encode(userId);
        try {
            send(h -> switch (which) {
                case 0 -> Native.join(h, u, f);
                case 1 -> Native.close(h, u, f);
                default -> Native.initAuthErr(h, u, f);
            });
        } finally {
            Texts.wipe(u);
            Reference.reachabilityFence(this);
        }
    }

    /**
     * Sends request under the client's lock and throws its outcome unless it succeeded. The wait
     * for the lock ends with an interrupt, before anything is sent.
     */
    private void send(Request request) {
        try {
            lock.lockInterruptibly();
        } catch (InterruptedException e) {
            Thread.currentThread().interrupt();
            final InterruptedIOException cause = new InterruptedIOException(
                    "the thread was interrupted before the request was sent");
            cause.initCause(e);
            throw new UncheckedIOException(cause.getMessage(), cause);
        }
        try {
            final long h = handle.address();
            result(h, request.send(h));
        } finally {
            lock.unlock();
        }
    }

    private static int valueOf(IdentityForm form) {
        if (form == null) {
            throw OtpException.of("P001", "the identity form is null");
        }
        return form.value();
    }

    private static int valueOf(AuthLevel level) {
        if (level == null) {
            throw OtpException.of("P001", "the authentication level is null");
        }
        return level.value();
    }

    /** Throws the request's outcome unless it succeeded; runs under the lock. */
    private static void result(long h, int status) {
        if (status == Native.OK) {
            return;
        }
        final String code = Texts.decode(Native.resultCode(h));
        final String message = Texts.decode(Native.resultMessage(h));
        if (code.isEmpty() && status == Native.E_INVALIDARG) {
            throw new OtpArgumentException(
                    OtpException.VALUE_REFUSED, "the library refused a text");
        }
        throw OtpException.of(code, message);
    }

    /** Throws for a failed configuration call, which leaves no result code. */
    private static void statusOnly(int status, String refused) {
        if (status == Native.OK) {
            return;
        }
        if (status == Native.E_POINTER) {
            throw OtpException.of("P001", "a configuration text is null");
        }
        throw new OtpArgumentException(OtpException.VALUE_REFUSED, refused);
    }

    /**
     * Configuration of a client. The key material is copied when it is given, whatever its type;
     * {@link #build} wipes that copy, so each build needs the key material again. The caller's own
     * arrays are left as they are (wipe them when done); a key given as a String cannot be wiped by
     * anyone, so char[] or byte[] are the better choice.
     */
    public static final class Builder {
        private int port;
        private boolean portGiven;
        private String siteId;
        private byte[] keyMaterial;
        private int connectTimeout = DEFAULT_CONNECT_TIMEOUT;

        private Builder() {}

        /**
         * The service's TCP port; required.
         *
         * @param port 1 to 65535 ({@link #build} refuses any other)
         * @return this builder
         */
        public Builder port(int port) {
            this.port = port;
            this.portGiven = true;
            return this;
        }

        /**
         * The site identifier under which the service knows the caller; required.
         *
         * @param siteId at most 32 bytes of code page 949
         * @return this builder
         */
        public Builder site(String siteId) {
            this.siteId = siteId;
            return this;
        }

        /**
         * The site's key material; required. Each keyMaterial method throws {@link
         * OtpArgumentException} J001 at once for a key holding NUL.
         *
         * @param keyMaterial at most 32 bytes of code page 949
         * @return this builder
         */
        public Builder keyMaterial(String keyMaterial) {
            return replaceKey(Texts.encode(keyMaterial));
        }

        /**
         * The site's key material; the array is copied, not kept.
         *
         * @param keyMaterial at most 32 bytes of code page 949
         * @return this builder
         */
        public Builder keyMaterial(char[] keyMaterial) {
            return replaceKey(Texts.encode(keyMaterial));
        }

        /**
         * The site's key material as UTF-8 bytes; the array is copied, not kept. Bytes that are
         * not well-formed UTF-8 throw {@link OtpArgumentException} J002 at once.
         *
         * @param utf8 at most 32 bytes of code page 949, in UTF-8
         * @return this builder
         */
        public Builder keyMaterial(byte[] utf8) {
            return replaceKey(Texts.copy(utf8));
        }

        /**
         * Connect time limit.
         *
         * @param seconds in one-second waits (default 5; 0 or less: no connect is tried)
         * @return this builder
         */
        public Builder connectTimeout(int seconds) {
            this.connectTimeout = seconds;
            return this;
        }

        /**
         * A new client. The builder's copy of the key material is wiped in every case.
         *
         * @return the client, which holds the key material natively until it is closed
         * @throws OtpArgumentException P001 when the port, the site or the key material is
         *     missing, J001 when the site holds NUL, J002 when the site or the key is over 32 bytes
         *     of code page 949 or the port is outside 1 to 65535
         */
        public OtpClient build() {
            final byte[] key = keyMaterial;
            keyMaterial = null;
            byte[] site = null;
            try {
                if (!portGiven || siteId == null || key == null) {
                    throw OtpException.of("P001",
                            "the port, the site identifier or the key material is missing");
                }
                // Port 0 reaches no service, and the library keeps only the low 16 bits of a
                // port: 70000 would reach 4464.
                if (port < 1 || port > 0xFFFF) {
                    throw new OtpArgumentException(OtpException.VALUE_REFUSED,
                            "the port " + port + " is outside 1 to 65535");
                }
                site = Texts.encode(siteId);
                return new OtpClient(port, siteId, site, key, connectTimeout);
            } finally {
                Texts.wipe(key, site);
            }
        }

        /** The copy of the key material the builder holds, for the tests. */
        byte[] keyCopy() {
            return keyMaterial;
        }

        private Builder replaceKey(byte[] copy) {
            Texts.wipe(keyMaterial);
            keyMaterial = copy;
            return this;
        }
    }
}
