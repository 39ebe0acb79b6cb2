# Sourced by test.sh: a virtual X display for the end-to-end tests, and a CUPS server
# with a CUPS-PDF queue for the printing tests.
start_test_services() {
    if [ -z "${DISPLAY:-}" ]; then
        export DISPLAY=:97
        Xvfb "$DISPLAY" -screen 0 1280x1024x24 -nolisten tcp >/tmp/mzsf-xvfb.log 2>&1 &
        MZSF_XVFB_PID=$!
        for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
    fi
    if command -v cupsd >/dev/null 2>&1 && ! lpstat -r >/dev/null 2>&1; then
        cupsd >/tmp/mzsf-cupsd.log 2>&1 || true
        for _ in $(seq 50); do lpstat -r >/dev/null 2>&1 && break; sleep 0.1; done
    fi
    if lpstat -r >/dev/null 2>&1 && ! lpstat -p MZSF_PDF >/dev/null 2>&1; then
        lpadmin -p MZSF_PDF -E -v cups-pdf:/ -m lsb/usr/cups-pdf/CUPS-PDF_opt.ppd 2>/dev/null ||
            lpadmin -p MZSF_PDF -E -v cups-pdf:/ -m everywhere 2>/dev/null || true
    fi
    export MZSF_TEST_PRINTER=MZSF_PDF
}
stop_test_services() {
    [ -n "${MZSF_XVFB_PID:-}" ] && kill "$MZSF_XVFB_PID" 2>/dev/null || true
}
