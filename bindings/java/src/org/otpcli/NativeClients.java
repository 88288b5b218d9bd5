package org.otpcli;

import java.util.concurrent.atomic.AtomicInteger;

/**
 * Counts the native clients not yet released, and asks for a collection when clients dropped
 * without {@link OtpClient#close} pile up. The collector sees only an OtpClient's small Java
 * objects, not the two kilobytes or so of native memory behind each, so on its own it lets hundreds
 * of thousands of dropped clients wait for a collection it has no reason to start. As the JDK does
 * for direct buffers, the binding then asks for one ({@link System#gc}) and gives the {@link
 * java.lang.ref.Cleaner} a moment to release what it found.
 *
 * <p>A collection is asked for when more native clients are alive than {@link #FLOOR}, or than
 * twice as many as were left alive after the last one, whichever is more: clients that an
 * application keeps open on purpose cost a collection each time their number doubles, no more.
 */
final class NativeClients {
    /** Native clients alive (about 20 MB of native memory) before any collection is asked for. */
    static final int FLOOR = 10_000;

    /** How long a client's construction waits at most for the Cleaner after a collection. */
    private static final long WAIT_NANOS = 500_000_000L;
    /** Without a release for this long after the collection, it found nothing. */
    private static final long START_NANOS = 100_000_000L;
    /** Without a release for this long after the last, the Cleaner is done. */
    private static final long STILL_NANOS = 20_000_000L;

    private static final AtomicInteger LIVE = new AtomicInteger();
    private static final Object COLLECTING = new Object();
    private static volatile int threshold = FLOOR;

    private NativeClients() {}

    /** Native clients made and not yet released. */
    static int live() {
        return LIVE.get();
    }

    /** Counts a new native client, and asks for a collection first when too many are alive. */
    static void added() {
        if (LIVE.incrementAndGet() > threshold) {
            collect();
        }
    }

    /** Counts a native client released. */
    static void released() {
        LIVE.decrementAndGet();
    }

    private static void collect() {
        synchronized (COLLECTING) {
            if (LIVE.get() <= threshold) {
                return;  // another thread has just collected
            }
            System.gc();
            awaitCleaner();
            threshold = Math.max(FLOOR, 2 * LIVE.get());
        }
    }

    /**
     * Waits while the Cleaner releases what the collection found, on its own thread: until the
     * count has fallen and then stood still for a while, or has not begun to fall soon after the
     * collection (nothing was found), within {@link #WAIT_NANOS}.
     */
    private static void awaitCleaner() {
        final long start = System.nanoTime();
        long lastFall = start;
        boolean fell = false;
        int previous = LIVE.get();
        while (System.nanoTime() - start < WAIT_NANOS) {
            try {
                Thread.sleep(2);
            } catch (InterruptedException e) {
                Thread.currentThread().interrupt();
                return;
            }
            final int now = LIVE.get();
            final long time = System.nanoTime();
            if (now < previous) {
                fell = true;
                lastFall = time;
            } else if (time - lastFall > (fell ? STILL_NANOS : START_NANOS)) {
                return;
            }
            previous = now;
        }
    }
}
