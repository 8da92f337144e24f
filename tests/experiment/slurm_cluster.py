"""A private single-node Slurm cluster for the tests: munged, slurmctld and slurmd.

All three run in the foreground as children of the test, with their configuration, state,
sockets and logs in one temporary folder and ports picked free on the loopback address, so
nothing of the machine's own setup is used or changed. `stop()` cancels what is still
queued, ends the three daemons and waits for them.

By hand:  python3 slurm_cluster.py DIR   (starts, prints the SLURM_CONF to use, stops on Enter)
"""

import os
import shutil
import signal
import socket
import subprocess
import sys
import time

DAEMONS = ("munged", "slurmctld", "slurmd")
CLIENTS = ("sbatch", "squeue", "scancel", "sinfo")


def missing_programs():
    return [p for p in DAEMONS + CLIENTS
            if shutil.which(p) is None and not os.path.exists("/usr/sbin/" + p)]


def find(program):
    return shutil.which(program) or "/usr/sbin/" + program


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Cluster:
    def __init__(self, folder, cpus=None):
        self.dir = os.path.abspath(folder)
        self.cpus = cpus or os.cpu_count() or 1
        self.procs = []
        self.conf = os.path.join(self.dir, "slurm.conf")
        self.env = dict(os.environ, SLURM_CONF=self.conf)

    def _spawn(self, name, argv):
        log = open(os.path.join(self.dir, "log", name + ".out"), "wb")
        p = subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=log, stderr=log,
                             start_new_session=True, env=self.env)
        log.close()
        self.procs.append((name, p))
        return p

    def start(self, timeout=60):
        d = self.dir
        for sub in ("munge", "sock", "state", "spool", "log"):
            os.makedirs(os.path.join(d, sub), exist_ok=True)
        # munged insists on private key and state folders and a socket folder all can enter.
        os.chmod(d, 0o755)
        os.chmod(os.path.join(d, "sock"), 0o755)
        os.chmod(os.path.join(d, "munge"), 0o700)
        key = os.path.join(d, "munge", "munge.key")
        with open(key, "wb") as f:
            f.write(os.urandom(1024))
        os.chmod(key, 0o600)
        sock = os.path.join(d, "sock", "munge.socket")
        self._spawn("munged", [find("munged"), "--foreground", "--force",
                               "--key-file=" + key, "--socket=" + sock,
                               "--pid-file=" + os.path.join(d, "munge", "munged.pid"),
                               "--log-file=" + os.path.join(d, "munge", "munged.log"),
                               "--seed-file=" + os.path.join(d, "munge", "munged.seed")])
        self._wait_for(lambda: os.path.exists(sock), timeout, "munged socket")
        host = socket.gethostname().split(".")[0]
        conf = """ClusterName=tarvotest
SlurmctldHost={host}(127.0.0.1)
SlurmctldPort={ctld_port}
SlurmdPort={d_port}
AuthType=auth/munge
CredType=cred/munge
AuthInfo=socket={sock}
SlurmUser=root
SlurmdUser=root
StateSaveLocation={d}/state
SlurmdSpoolDir={d}/spool
SlurmctldPidFile={d}/slurmctld.pid
SlurmdPidFile={d}/slurmd.pid
SlurmctldLogFile={d}/log/slurmctld.log
SlurmdLogFile={d}/log/slurmd.log
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
SelectType=select/cons_tres
SelectTypeParameters=CR_Core
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
MpiDefault=none
SwitchType=switch/none
ReturnToService=2
MailProg=/bin/true
SlurmdParameters=config_overrides
NodeName={host} NodeAddr=127.0.0.1 CPUs={cpus} RealMemory=1000 State=UNKNOWN
PartitionName=test Nodes={host} Default=YES MaxTime=INFINITE State=UP
""".format(host=host, ctld_port=free_port(), d_port=free_port(), sock=sock, d=d,
           cpus=self.cpus)
        with open(self.conf, "w") as f:
            f.write(conf)
        self._spawn("slurmctld", [find("slurmctld"), "-D", "-i", "-f", self.conf])
        self._spawn("slurmd", [find("slurmd"), "-D", "-f", self.conf, "-N", host])
        self._wait_for(self._node_idle, timeout, "an idle Slurm node")
        return self

    def _node_idle(self):
        r = subprocess.run(["sinfo", "-h", "-o", "%T"], env=self.env, capture_output=True,
                           text=True)
        return r.returncode == 0 and r.stdout.strip() == "idle"

    def _wait_for(self, ready, timeout, what):
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            for name, p in self.procs:
                if p.poll() is not None:
                    raise RuntimeError("%s ended (status %s) while waiting for %s:\n%s"
                                       % (name, p.returncode, what, self.logs()))
            if ready():
                return
            time.sleep(0.2)
        raise RuntimeError("no %s after %d s:\n%s" % (what, timeout, self.logs()))

    def logs(self):
        text = []
        log = os.path.join(self.dir, "log")
        for name in sorted(os.listdir(log)) if os.path.isdir(log) else []:
            with open(os.path.join(log, name), errors="replace") as f:
                text.append("--- %s\n%s" % (name, f.read()[-3000:]))
        return "\n".join(text)

    def stop(self):
        if any(n == "slurmctld" and p.poll() is None for n, p in self.procs):
            subprocess.run(["scancel", "--user=%s" % os.getuid()], env=self.env,
                           capture_output=True)
            end = time.monotonic() + 30
            while time.monotonic() < end:
                r = subprocess.run(["squeue", "-h"], env=self.env, capture_output=True,
                                   text=True)
                if r.returncode != 0 or not r.stdout.strip():
                    break
                time.sleep(0.5)
        for name, p in reversed(self.procs):
            if p.poll() is None:
                p.send_signal(signal.SIGTERM)
            try:
                p.wait(timeout=20)
            except subprocess.TimeoutExpired:
                p.kill()
                p.wait()
        self.procs = []


if __name__ == "__main__":
    c = Cluster(sys.argv[1]).start()
    print("export SLURM_CONF=%s" % c.conf)
    try:
        input("Enter stops the cluster ")
    finally:
        c.stop()
