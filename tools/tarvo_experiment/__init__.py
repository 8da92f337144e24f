"""tarvo-experiment: Monte Carlo ensembles and parameter sweeps of tarvo_sfc."""
