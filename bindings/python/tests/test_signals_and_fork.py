"""Signal handlers while a call waits for a shared Client; fork() with a request in flight."""

from __future__ import annotations

import os
import signal
import threading
import time
from collections.abc import Iterator

import pytest

import otpcli

from conftest import KEY, NUMBER, SITE, Otpd
from responder import Responder, value_text

DELAY = 0.8


class Interrupted(Exception):
    """What the test's signal handler raises."""


def wait_for_frames(responder: Responder, count: int) -> None:
    deadline = time.monotonic() + 5
    while len(responder.frames) < count and time.monotonic() < deadline:
        time.sleep(0.005)
    assert len(responder.frames) >= count, "the request never reached the responder"


@pytest.fixture
def busy(responder: Responder) -> Iterator[otpcli.Client]:
    """A Client whose request is held by the responder on another thread for DELAY seconds."""
    responder.delay = DELAY
    client = otpcli.Client(port=responder.port, site=SITE, key=KEY)
    thread = threading.Thread(
        target=lambda: client.addsvc_check(code_text="SVC", value_text="first"))
    thread.start()
    wait_for_frames(responder, 1)
    yield client
    thread.join(10)
    client.close()


@pytest.mark.parametrize("raises", [True, False])
def test_signal_handlers_run_while_a_call_waits_for_the_client(
        responder: Responder, busy: otpcli.Client, raises: bool) -> None:
    ran: list[float] = []

    def handler(signum: int, frame: object) -> None:
        ran.append(time.monotonic())
        if raises:
            raise Interrupted

    previous = signal.signal(signal.SIGALRM, handler)
    started = time.monotonic()
    try:
        signal.setitimer(signal.ITIMER_REAL, 0.2)
        if raises:
            with pytest.raises(Interrupted):
                busy.addsvc_check(code_text="SVC", value_text="second")
        else:
            assert busy.addsvc_check(code_text="SVC", value_text="second").code == "0000"
    finally:
        signal.setitimer(signal.ITIMER_REAL, 0)
        signal.signal(signal.SIGALRM, previous)
    # The handler ran while the other thread's request still held the client.
    assert ran and ran[0] - started < 0.2 + 0.15, ran[0] - started
    if raises:
        # Given up before anything was sent: the responder only ever sees the first request,
        # and the Client still works afterwards.
        assert time.monotonic() - started < DELAY
        time.sleep(DELAY + 0.3)
        assert len(responder.frames) == 1
        responder.delay = 0
        assert busy.addsvc_check(code_text="SVC", value_text="third").code == "0000"
        assert len(responder.frames) == 2
    else:
        assert len(responder.frames) == 2


def run_in_child(job: object) -> int:
    """Forks; the child runs job() and exits with what it returns. The child's exit status,
    or -1 when it did not end within 10 s (it is then killed)."""
    pid = os.fork()
    if pid == 0:
        status = 99
        try:
            status = job()  # type: ignore[operator]
        finally:
            os._exit(status)
    deadline = time.monotonic() + 10
    while time.monotonic() < deadline:
        done, status = os.waitpid(pid, os.WNOHANG)
        if done:
            return os.waitstatus_to_exitcode(status)
        time.sleep(0.02)
    os.kill(pid, signal.SIGKILL)
    os.waitpid(pid, 0)
    return -1


def test_fork_while_a_request_is_in_flight(otpd: Otpd, responder: Responder,
                                           busy: otpcli.Client) -> None:
    idle = otpcli.Client(port=otpd.port, site=SITE, key=KEY)

    def child() -> int:
        failures = 0
        # The client the parent's other thread was using is closed in the child ...
        if not busy.closed:
            failures |= 1
        try:
            busy.addsvc_check(code_text="SVC", value_text="child")
            failures |= 2
        except ValueError as error:
            if "fork" not in str(error):
                failures |= 4
        busy.close()
        if "closed" not in repr(busy):
            failures |= 8
        # ... while one that was idle at the fork works as before.
        try:
            idle.join(NUMBER)
        except otpcli.OtpError:
            failures |= 16
        return failures

    assert run_in_child(child) == 0
    # In the parent, the request in flight ends normally and the client works on.
    assert not busy.closed
    responder.delay = 0
    assert busy.addsvc_check(code_text="SVC", value_text="again").code == "0000"
    assert [value_text(frame) for frame in responder.frames] == ["first", "again"]
    assert otpd.requests_served() == 1
    idle.close()
