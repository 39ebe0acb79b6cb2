# Sourced by test.sh: a CUPS server with a CUPS-PDF queue for the printing tests. (The
# end-to-end tests start a virtual display and window manager of their own.)
#
# After start_test_services:
#   MZSF_TEST_PRINTER  the CUPS-PDF queue's name (only set when the queue prints)
#   MZSF_TEST_PDF_DIR  the folder where that queue writes its PDF files

mzsf_cups_running() {
    # lpstat -r exits 0 whether or not the scheduler runs; only its text tells.
    LC_ALL=C lpstat -r 2>/dev/null | grep -q "scheduler is running"
}

# Prints a one-line text job and waits for the PDF, so a queue that accepts jobs but writes
# nothing is caught here rather than as a puzzling test failure.
mzsf_check_test_printer() {
    local queue=$1 dir=$2 probe before
    probe=$(mktemp /tmp/mzsf-probe-XXXXXX.txt)
    echo "mzsf queue probe" >"$probe"
    before=$(ls "$dir" 2>/dev/null | wc -l)
    lp -d "$queue" -t mzsf-probe "$probe" >/dev/null 2>&1 || { rm -f "$probe"; return 1; }
    for _ in $(seq 100); do
        if [ "$(ls "$dir" 2>/dev/null | wc -l)" -gt "$before" ]; then
            rm -f "$probe" "$dir"/*mzsf-probe* 2>/dev/null
            return 0
        fi
        sleep 0.1
    done
    rm -f "$probe"
    return 1
}

start_test_services() {
    local queue=MZSF_PDF dir=/var/spool/cups-pdf/MZSF_PDF
    local ppd=/usr/share/ppd/cups-pdf/CUPS-PDF_opt.ppd
    [ -f "$ppd" ] || ppd=/usr/share/ppd/cupsfilters/CUPS-PDF_opt.ppd
    if ! command -v cupsd >/dev/null 2>&1 || [ ! -x /usr/lib/cups/backend/cups-pdf ] || [ ! -f "$ppd" ]; then
        echo "test services: no cupsd or CUPS-PDF; printing tests will skip" >&2
        return 0
    fi
    if ! mzsf_cups_running; then
        # cupsd forks into the background itself.
        cupsd >/tmp/mzsf-cupsd.log 2>&1 || true
        for _ in $(seq 100); do mzsf_cups_running && break; sleep 0.1; done
    fi
    if ! mzsf_cups_running; then
        echo "test services: cupsd did not start; printing tests will skip" >&2
        return 0
    fi

    # The queue's own CUPS-PDF settings: a folder of its own, so tests find its files.
    mkdir -p "$dir"
    if [ -w /etc/cups ]; then
        printf 'Out %s\nLog /var/log/cups\n' "$dir" >/etc/cups/cups-pdf-$queue.conf
    fi
    # Set up every time, so a queue left from an earlier set-up gets today's settings. The
    # cairo renderer keeps the fonts' Unicode maps on the way through PostScript; the
    # Ghostscript renderer turns CID fonts into Type 3 fonts whose text cannot be read back.
    lpadmin -p "$queue" -E -v "cups-pdf:/$queue" -P "$ppd" \
        -o pdftops-renderer-default=pdftocairo >/dev/null 2>&1 || true
    cupsenable "$queue" >/dev/null 2>&1 || true
    cupsaccept "$queue" >/dev/null 2>&1 || true

    if mzsf_check_test_printer "$queue" "$dir"; then
        export MZSF_TEST_PRINTER=$queue
        export MZSF_TEST_PDF_DIR=$dir
    else
        echo "test services: queue $queue wrote no PDF to $dir; printing tests will skip" >&2
        unset MZSF_TEST_PRINTER MZSF_TEST_PDF_DIR
    fi
}
