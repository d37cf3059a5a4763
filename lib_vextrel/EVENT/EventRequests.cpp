// Requests to event control and the power-state query.
