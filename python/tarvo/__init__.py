"""Reading and plotting the result files of tarvo_sfc.

    from tarvo import load_run, read_file
    run = load_run("some/folder")        # a folder holding output/, or output/ itself
    ymc = run["ymc"]                     # one Table per result file of the run
    ymc["GDP_r"]                         # a column by its name in docs/columns.json
    read_file("output/NW2all_base_1.txt")["j7"]   # firm-level files: one column per firm

Only the standard library is needed; Table.to_numpy() and Table.to_pandas() use numpy and
pandas when they are installed.
"""
from .columns import dictionary, file_entry
from .reader import ReadError, Run, Table, find_runs, load_run, read_file

__all__ = ["dictionary", "file_entry", "ReadError", "Run", "Table", "find_runs", "load_run",
           "read_file"]
