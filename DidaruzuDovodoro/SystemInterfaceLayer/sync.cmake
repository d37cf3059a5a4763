# sources of the sync group
