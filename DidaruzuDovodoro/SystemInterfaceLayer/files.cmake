# sources of the files group
