# Quiet, self-contained settings for the embedded engine; sourced by the other scripts.
export XDG_RUNTIME_DIR="${XDG_RUNTIME_DIR:-/tmp/lumitra-runtime-$(id -u)}"
mkdir -p "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
export QT_LOGGING_RULES="${QT_LOGGING_RULES:-qt.webenginecontext.info=false}"
export QT_QUICK_BACKEND=software
