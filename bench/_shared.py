"""What every benchmark here needs: the helper programs, instruction counts, its result
file and the tear-down of its servers. Not a benchmark itself (bench/run.sh skips files
whose names begin with an underscore)."""
import os
import shutil
import subprocess


def ensure_packages(*pkgs):
    missing = [p for p in pkgs if subprocess.run(["dpkg", "-s", p], stdout=subprocess.DEVNULL,
                                                stderr=subprocess.DEVNULL).returncode != 0]
    if missing:
        env = dict(os.environ, DEBIAN_FRONTEND="noninteractive")
        subprocess.run(["apt-get", "install", "-y", "-q", "--no-install-recommends", *missing], env=env,
                       check=True, stdout=subprocess.DEVNULL)


def built_or_compiled(name, tmp):
    """bench/NAME.c as built by make bench, or compiled into tmp."""
    built = os.path.join(os.environ.get("QP_BUILD_DIR", ""), "bench", name)
    if os.path.exists(built):
        return built
    out = os.path.join(tmp, name)
    src = os.path.join(os.path.dirname(os.path.abspath(__file__)), name + ".c")
    subprocess.run(["cc", "-O2", "-o", out, src], check=True)
    return out


def callgrind_ir(cmd, tmp, **kw):
    out = os.path.join(tmp, "cg.out")
    subprocess.run(["valgrind", "-q", "--vgdb=no", "--tool=callgrind", f"--callgrind-out-file={out}", *cmd],
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, **kw)
    with open(out) as f:
        for line in f:
            if line.startswith("totals:") or line.startswith("summary:"):
                return int(line.split()[1])
    raise RuntimeError("no totals in callgrind output")


def write_result(tmp, name, text):
    """Writes a result file into $QP_BENCH_RESULTS (or tmp, when run alone)."""
    with open(os.path.join(os.environ.get("QP_BENCH_RESULTS", tmp), name), "w") as f:
        f.write(text if text.endswith("\n") else text + "\n")


def close_all(tmp, *peers):
    """Stops the servers and removes the sites (in the order given), then tmp."""
    try:
        for p in peers:
            (p.cleanup if hasattr(p, "cleanup") else p.stop)()
    finally:
        shutil.rmtree(tmp, ignore_errors=True)
