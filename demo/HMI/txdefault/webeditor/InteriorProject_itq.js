var co_itq = {
};
