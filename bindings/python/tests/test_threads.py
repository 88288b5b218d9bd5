"""The GIL is released for the exchange; one Client serialises its callers."""

from __future__ import annotations

import threading
import time
from collections.abc import Callable

import pytest

import otpcli

from conftest import KEY, SITE
from responder import Responder, reply, value_text

DELAY = 0.8


def run_threads(*jobs: Callable[[], None]) -> float:
    """Runs the jobs on threads at once; the seconds until the last has ended."""
    threads = [threading.Thread(target=job) for job in jobs]
    started = time.monotonic()
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join(30)
    return time.monotonic() - started


def echoing(responder: Responder) -> None:
    # Refuses every check with its own value text, so that each caller can
    # tell its answer from another's.
    responder.delay = DELAY
    responder.answer = lambda frame: reply("S900", value_text(frame))


def checker(client_for: Callable[[], otpcli.Client], name: str,
            answers: dict[str, str]) -> Callable[[], None]:
    def job() -> None:
        client = client_for()
        try:
            client.addsvc_check(code_text="SVC", value_text=name)
        except otpcli.OtpError as error:
            answers[name] = error.message
    return job


def test_two_clients_on_two_threads_take_the_time_of_one(responder: Responder) -> None:
    echoing(responder)
    answers: dict[str, str] = {}

    def own_client() -> otpcli.Client:
        return otpcli.Client(port=responder.port, site=SITE, key=KEY)

    # Meanwhile this thread keeps running Python code.
    ticks = 0
    done = threading.Event()

    def ticker() -> None:
        nonlocal ticks
        while not done.is_set():
            ticks += 1
            time.sleep(0.01)

    ticking = threading.Thread(target=ticker)
    ticking.start()
    elapsed = run_threads(checker(own_client, "one", answers), checker(own_client, "two", answers))
    done.set()
    ticking.join()
    assert answers == {"one": "one", "two": "two"}
    assert DELAY <= elapsed < 1.5 * DELAY, elapsed
    assert ticks > 20


def test_shared_client_serialises_its_callers(responder: Responder) -> None:
    echoing(responder)
    answers: dict[str, str] = {}
    with otpcli.Client(port=responder.port, site=SITE, key=KEY) as shared:
        elapsed = run_threads(*(checker(lambda: shared, name, answers) for name in ("a", "b", "c")))
    # One exchange at a time, and each caller gets the answer to its own request.
    assert answers == {"a": "a", "b": "b", "c": "c"}
    assert elapsed >= 3 * DELAY * 0.95, elapsed
    assert len(responder.frames) == 3


def test_close_waits_for_the_request_in_flight(responder: Responder) -> None:
    responder.delay = DELAY
    client = otpcli.Client(port=responder.port, site=SITE, key=KEY)
    results: list[otpcli.Result] = []
    thread = threading.Thread(
        target=lambda: results.append(client.addsvc_check(code_text="SVC", value_text="1")))
    thread.start()
    # Once the service has the frame, the request holds the client.
    deadline = time.monotonic() + 5
    while not responder.frames and time.monotonic() < deadline:
        time.sleep(0.01)
    started = time.monotonic()
    client.close()
    assert time.monotonic() - started > DELAY / 2
    thread.join(10)
    assert results and results[0].code == "0000"
    assert client.closed


def test_reading_the_configuration_does_not_wait_for_a_request(responder: Responder) -> None:
    responder.delay = DELAY
    client = otpcli.Client(port=responder.port, site=SITE, key=KEY, connect_timeout=3)
    thread = threading.Thread(
        target=lambda: client.addsvc_check(code_text="SVC", value_text="1"))
    thread.start()
    deadline = time.monotonic() + 5
    while not responder.frames and time.monotonic() < deadline:
        time.sleep(0.01)
    reads = {
        "closed": (lambda: client.closed, False),
        "port": (lambda: client.port, responder.port),
        "connect_timeout": (lambda: client.connect_timeout, 3),
        "host": (lambda: client.host, "127.0.0.1"),
        "repr": (lambda: repr(client), f"<otpcli.Client port={responder.port} site='{SITE}'"
                 " connect_timeout=3>"),
    }
    for name, (read, expected) in reads.items():
        started = time.monotonic()
        assert read() == expected, name
        assert time.monotonic() - started < 0.1, name
    assert thread.is_alive(), "the request ended before the reads were done"
    thread.join(10)
    client.close()


def longest_pause(call: Callable[[], object]) -> tuple[float, float]:
    """Runs call() while another thread notes the time every 2 ms: the call's duration, and the
    longest stretch in it during which that thread could not run."""
    stamps: list[float] = []
    done = threading.Event()

    def ticker() -> None:
        while not done.is_set():
            stamps.append(time.monotonic())
            time.sleep(0.002)

    ticking = threading.Thread(target=ticker)
    ticking.start()
    time.sleep(0.02)
    started = time.monotonic()
    try:
        call()
    except otpcli.OtpError:
        pass
    ended = time.monotonic()
    done.set()
    ticking.join()
    during = [started] + [t for t in stamps if started < t < ended] + [ended]
    return ended - started, max(b - a for a, b in zip(during, during[1:]))


@pytest.mark.parametrize("call", [
    lambda: otpcli.hash_value("가" * 3_000_000),
    # Refused as too long, but only after the library has converted it.
    lambda: otpcli.set_server_hosts("가" * 3_000_000, "127.0.0.1"),
], ids=["hash_value", "set_server_hosts"])
def test_process_wide_calls_release_the_gil(call: Callable[[], object]) -> None:
    duration, pause = longest_pause(call)
    assert duration > 0.1, "the text is too short to tell"
    assert pause < duration / 4, (duration, pause)
