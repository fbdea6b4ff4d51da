window.__brask_global_test = true;
