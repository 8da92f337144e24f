"""The simulator's aggregate result files: names, columns and row parsing.

Each file has one fixed-width row per period and no header. The column names below follow
the model's notation (`GDP_r`, `cpi`, ...); ratios and derived values get a short
descriptive name. Columns can also be chosen by their 1-based position.
"""

import re

# file -> (column names in order, digits after the decimal point)
FILES = {
    "ymc": ([
        "t", "GDP_r", "Consumption_r", "Investment_r", "employment", "cpi", "inflation", "Am",
        "Deficit", "GB", "w", "wage_growth", "r", "r_bonds", "Loans_2", "Deposits",
        "baddebt_b", "CreditSupply_all", "CreditDemand_all", "Inventories", "N", "Bailout",
        "GDP_n", "green_share", "D_en_TOT", "Emiss_TOT", "Cum_emissions", "Tmixed",
    ], 4),
    "out": ([
        "t", "GDP_n", "GDP_r", "Investment_r", "Q1tot", "Q2tot", "Consumption_r", "Pitot1",
        "Pitot2", "Deposits_1", "Deposits_2", "LD", "U", "w", "cpi", "Am", "A_sd", "G",
        "Taxes", "Deficit", "GB", "Loans_2", "NW_b", "baddebt_b", "r_bonds", "r", "Bailout",
        "GDP_rg", "Divtot_1", "Divtot_2", "Dividends_b", "Dividends", "CreditSupply_all",
        "CreditDemand_all",
    ], 4),
    "resultsexp": ([
        "t", "GDP_r", "Consumption_r", "Investment_r", "employment", "inflation", "emissions",
        "D_en_TOT", "LS", "K", "en_eff_exit_1", "en_eff_exit_2", "Am_en", "Am_a",
        "exit_marketshare2", "exit_payments2", "exit_equity2", "exiting_1", "Bailout",
        "baddebt_ratio", "counter_bankfailure", "CapitalStock_ratio", "NW_cb_ratio",
        "NW_h_ratio", "NW_2_ratio", "NW_b_ratio", "BankProfits", "Loans_2_ratio",
        "credit_demand_supply", "NW_gov_ratio", "NW_e_ratio", "NW_1_ratio", "bank_failure",
        "cpi", "exp_quota", "real_wage", "Am2", "Am1", "GDP_n", "Investment_n_scaled",
        "Consumption", "t_CO2_en", "ReplacementInvestment_r", "Emiss1_TOT", "Emiss2_TOT",
        "Emiss_en", "Tmixed", "EnergyPayments", "FuelCost_share", "green_capacity_share",
        "Deposits_e_ratio", "CapitalStock_e_ratio", "Pitot1", "Pitot2", "ProfitEnergy",
        "real_wages", "Dividends_1", "Dividends_2", "Consumption_again", "c_en",
        "Deposits_2_ratio", "Deposits_1_ratio", "firm_deposits_ratio", "exit_losses",
        "firm_profits", "real_firm_dividends", "real_energy_dividends", "real_bank_dividends",
        "firm_NW_ratio", "public_debt_ratio", "annual_inflation", "annual_growth",
        "NW_f_ratio", "wage_share",
    ], 10),
    "shockpars": (["t"] + ["X_a%d" % k for k in range(1, 10)]
                  + ["X_b%d" % k for k in range(1, 10)], 10),
    "validation1": ([
        "t", "GDP_r", "Consumption_r", "Investment_r", "employment", "inflation", "Emiss_ind",
        "D_en_TOT", "RD_total", "Loans_2", "baddebt_b", "Deposits_h_ratio", "Deposits_e_ratio",
        "Deposits_1_ratio", "Deposits_2_ratio", "public_debt_ratio", "GB_cb_ratio",
        "Loans_2_ratio", "Advances_ratio", "Reserves_ratio", "NW_2_ratio", "NW_b_ratio",
        "NW_1_ratio", "CapitalStock_ratio", "EnergyPayments_share", "GDP_n", "Am", "Am_en",
        "Am1", "Am2", "cpi", "kpi", "exit_marketshare2", "exit_payments2", "exit_equity2",
        "exiting_1", "Bailout_share", "baddebt_share", "counter_bankfailure", "Emiss_en",
        "Tmixed", "H1", "H2", "exit_losses", "NW_e_ratio", "NW_gov_ratio", "NW_f_ratio",
        "Balance_h", "Balance_1", "Balance_2", "Balance_b", "Balance_e", "Balance_cb",
        "Balance_g", "Balance_f",
    ], 10),
}


def result_path(file, run_name, seed):
    """Path of a result file relative to the run's working directory."""
    if file == "validation1":
        return "output/validation1_%d.txt" % seed
    return "output/%s_%s_%d.txt" % (file, run_name, seed)


def files_written(flags, fulloutput):
    """The aggregate files a run writes, given its flags (name -> int) and -f value."""
    written = []
    if flags.get("flag_shockexperiment") == 1:
        written.append("resultsexp")
        if flags.get("flag_exogenousshocks") == 0:
            written.append("shockpars")
    elif flags.get("flag_validation") == 1:
        written.append("validation1")
    elif fulloutput == 0:
        written.append("ymc")
    if fulloutput == 1:
        written.append("out")
    return written


def column_index(file, column):
    """0-based index of a column given by name or 1-based position; None if unknown."""
    names = FILES[file][0]
    if isinstance(column, int) and not isinstance(column, bool):
        return column - 1 if 1 <= column <= len(names) else None
    if isinstance(column, str) and column in names:
        return names.index(column)
    return None


class RowParser:
    """Splits result rows into the texts of their values.

    Values are right-aligned in fixed fields with no separator, so a value longer than its
    field touches its neighbour. Whitespace splitting covers the normal case; a row that
    yields too few fields is re-read by the shape of the numbers, which all carry the file's
    fixed number of decimals.
    """

    def __init__(self, file):
        names, precision = FILES[file]
        self.width = len(names)
        self.period_width = 6 if file == "out" else 60
        self._number = re.compile(r"-?(?:\d+\.\d{%d}|inf|nan)" % precision)

    def split(self, line):
        fields = line.split()
        if len(fields) == self.width:
            return fields
        # The period always fits its field, so it ends at a fixed column.
        period = line[:self.period_width].strip()
        if not period.isdigit():
            return None
        rest = line[self.period_width:].strip()
        fields = [period] + self._number.findall(rest)
        if len(fields) != self.width or "".join(fields[1:]) != re.sub(r"\s", "", rest):
            return None
        return fields
